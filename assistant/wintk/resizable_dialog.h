// A dialog whose child controls follow its size through anchors: each corner
// of a control keeps its distance to a point given as a fraction of the
// dialog's size (0,0 top left; 1,1 bottom right).
#ifndef CORVANA_RESIZABLE_DIALOG_H
#define CORVANA_RESIZABLE_DIALOG_H

#include <QDialog>
#include <QPointF>
#include <QRect>
#include <QVector>

class CResizableDialog : public QDialog {
    Q_OBJECT

  public:
    // Common anchor points.
    static constexpr QPointF kTopLeft{0.0, 0.0};
    static constexpr QPointF kTopRight{1.0, 0.0};
    static constexpr QPointF kBottomLeft{0.0, 1.0};
    static constexpr QPointF kBottomRight{1.0, 1.0};

    explicit CResizableDialog(QWidget *parent = nullptr, Qt::WindowFlags flags = {});

    // Ties the control's top-left corner to topLeft and its bottom-right
    // corner to bottomRight, keeping the distances they have now. Call after
    // the control and the dialog have their first geometry.
    void addAnchor(QWidget *control, QPointF topLeft, QPointF bottomRight);
    void removeAnchor(QWidget *control);

    // Pixels of a rectangle given in dialog units of the dialog's font (a
    // horizontal unit is a quarter of the average character width, a
    // vertical unit an eighth of the character height).
    QRect dialogUnits(int x, int y, int width, int height) const;

  protected:
    void resizeEvent(QResizeEvent *event) override;

  private:
    struct Anchor {
        QWidget *control;
        QPointF topLeft;
        QPointF bottomRight;
        QPointF topLeftOffset;     // corner minus anchor point, in pixels
        QPointF bottomRightOffset; // likewise
    };
    void place(const Anchor &anchor, QSize size) const;

    QVector<Anchor> anchors_;
};

#endif
