// Anchored placement of a dialog's controls.
#include "resizable_dialog.h"

#include <QFontMetrics>
#include <QResizeEvent>

CResizableDialog::CResizableDialog(QWidget *parent, Qt::WindowFlags flags) : QDialog(parent, flags)
{
    setSizeGripEnabled(true);
}

void CResizableDialog::addAnchor(QWidget *control, QPointF topLeft, QPointF bottomRight)
{
    if (!control)
        return;
    // Any earlier anchor for the same control is dropped first, so adding it again replaces the
    // old anchor instead of placing the control twice.
    removeAnchor(control);
    const QSizeF size = this->size();
    const QRect geometry = control->geometry();
    Anchor anchor{control, topLeft, bottomRight, {}, {}};
    // Each offset is the corner's pixel position minus the anchor point at the current dialog
    // size. Example: a dialog 400 wide holds a control at left 300, 80 wide, with both corners
    // anchored at x 1. The offsets are -100 and -20. At width 500 the control spans 400 to 480,
    // still 80 wide.
    anchor.topLeftOffset = QPointF(geometry.left() - topLeft.x() * size.width(),
                                   geometry.top() - topLeft.y() * size.height());
    // QRect::right() is one short of left + width.
    anchor.bottomRightOffset =
        QPointF(geometry.left() + geometry.width() - bottomRight.x() * size.width(),
                geometry.top() + geometry.height() - bottomRight.y() * size.height());
    anchors_.append(anchor);
}

void CResizableDialog::removeAnchor(QWidget *control)
{
    // Walking backwards keeps the indices still to be visited valid after a removal.
    for (int i = anchors_.size() - 1; i >= 0; --i) {
        if (anchors_[i].control == control)
            anchors_.remove(i);
    }
}

QRect CResizableDialog::dialogUnits(int x, int y, int width, int height) const
{
    const QFontMetrics metrics(font());
    // Average width of the Latin letters, the way dialog units are measured.
    const QString letters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    // Example: if the 52 letters take 364 px, the average is 7 px and unitX is 1.75; with a 16 px
    // line height unitY is 2, so (10, 10, 50, 14) becomes (18, 20, 88, 28).
    const double unitX = metrics.horizontalAdvance(letters) / 52.0 / 4.0;
    const double unitY = metrics.height() / 8.0;
    return QRect(qRound(x * unitX), qRound(y * unitY), qRound(width * unitX),
                 qRound(height * unitY));
}

void CResizableDialog::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    // The size comes from the event because that is the new size the anchors must follow.
    for (const Anchor &anchor : anchors_)
        place(anchor, event->size());
}

void CResizableDialog::place(const Anchor &anchor, QSize size) const
{
    const double left = anchor.topLeft.x() * size.width() + anchor.topLeftOffset.x();
    const double top = anchor.topLeft.y() * size.height() + anchor.topLeftOffset.y();
    const double right = anchor.bottomRight.x() * size.width() + anchor.bottomRightOffset.x();
    const double bottom = anchor.bottomRight.y() * size.height() + anchor.bottomRightOffset.y();
    // A dialog made smaller than its controls allow leaves them empty, never
    // with a negative size.
    anchor.control->setGeometry(qRound(left), qRound(top), qMax(0, qRound(right - left)),
                                qMax(0, qRound(bottom - top)));
}
