// What the editor, posting and error views share: they carry one target of a
// task, registered on it for as long as they hold it.
#ifndef CORVANA_HTML_TARGET_VIEW_H
#define CORVANA_HTML_TARGET_VIEW_H

#include "html_view_base.h"

class CHtmlTargetView : public CHtmlViewBase {
    Q_OBJECT

  public:
    using CHtmlViewBase::CHtmlViewBase;

    ReprintTask *task() const override { return task_; }
    ReprintTarget *target() const override { return target_; }

  protected:
    // Takes (task, target) when the view carries nothing yet and can register
    // on the target: only a registered view may hold a target, since the
    // registration keeps it alive until the view goes. Otherwise opens as a
    // plain view (about:blank) and returns false.
    bool carryTarget(ReprintTask *task, ReprintTarget *target);
    // Unregisters the view and forgets its target; nothing when it carries none.
    void dropTarget();
    // Ids of the carried task and target (0 when none).
    int32_t carriedTaskId() const { return task_id_; }
    int32_t carriedTargetId() const { return target_id_; }

    ReprintTask *task_ = nullptr;
    ReprintTarget *target_ = nullptr;

  private:
    int32_t task_id_ = 0;
    int32_t target_id_ = 0;
};

#endif
