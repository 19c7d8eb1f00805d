#pragma once

#include "model/TaskHandle.h"

#include <QObject>
#include <QPointer>
#include <QUuid>
#include <optional>

// The rule every task of the model follows, written once. A command starts its task with
// start(): the scope notes the generation its owner is in, makes the handle the owner keeps to
// cancel the task, and marks the owner busy. After each wait the task asks mayGoOn(): a cancelled
// task takes its error path; a task whose owner is gone or has moved on to another generation (a
// new selection, a cleared feed) leaves all state alone, because a newer task owns it now.
class TaskScope {
public:
    // A task of `owner` in the generation `generation` names now. `generation` must live as long
    // as the owner; it is read only while the owner exists.
    TaskScope(QObject& owner, const QUuid& generation, CancelToken token = makeCancelToken())
        : m_owner(&owner), m_generation(&generation), m_started(generation),
          m_token(std::move(token)) {}

    // The prelude of every command: the scope of a new task, whose handle `slot` keeps, with the
    // owner marked busy through `setBusy` (a member of the owner's class).
    template <typename Owner>
    [[nodiscard]] static TaskScope start(Owner& owner, const QUuid& generation,
                                         std::optional<TaskHandle>& slot,
                                         void (Owner::*setBusy)(bool)) {
        (owner.*setBusy)(true);
        const TaskHandle handle;
        slot = handle;
        return TaskScope(owner, generation, handle.token());
    }

    [[nodiscard]] const CancelToken& token() const { return m_token; }
    [[nodiscard]] bool isCancelled() const { return m_token && m_token->isCancelled(); }
    [[nodiscard]] bool ownerAlive() const { return !m_owner.isNull(); }
    // The owner exists and is still in the generation the task started in.
    [[nodiscard]] bool isCurrent() const { return m_owner && *m_generation == m_started; }

    // After each wait: throws TaskCancelled when the task was cancelled; false when the task's
    // owner is gone or its generation has moved on.
    [[nodiscard]] bool mayGoOn() const;

private:
    QPointer<QObject> m_owner;
    const QUuid* m_generation;
    QUuid m_started;
    CancelToken m_token;
};
