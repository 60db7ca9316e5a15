// Registration of a view on the target it carries.

// Toolkit headers first: they use the name "slots", which Qt defines as a macro.
#include "assist_context.h"

#include "html_target_view.h"

bool CHtmlTargetView::carryTarget(ReprintTask *task, ReprintTarget *target)
{
    if (!context() || !task || !target || target_) {
        CHtmlViewBase::open(task, target);
        return false;
    }
    int32_t taskId = 0;
    int32_t targetId = 0;
    {
        AssistTaskLock lock(context());
        taskId = task->id;
        targetId = target->id;
    }
    if (!assist_register_view(context(), viewId(), taskId, targetId)) {
        CHtmlViewBase::open(nullptr, nullptr);
        return false;
    }
    task_ = task;
    target_ = target;
    task_id_ = taskId;
    target_id_ = targetId;
    return true;
}

void CHtmlTargetView::dropTarget()
{
    if (!target_)
        return;
    assist_unregister_view(context(), viewId(), task_id_, target_id_);
    task_ = nullptr;
    target_ = nullptr;
}
