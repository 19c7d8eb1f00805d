#pragma once

#include "protocol/Cancellation.h"

// The handle of one model task. The task passes token() into every client call it waits on, so
// cancel() both marks the task cancelled and aborts the request it is waiting for.
class TaskHandle {
public:
    TaskHandle() : m_token(makeCancelToken()) {}

    void cancel() const { m_token->cancel(); }
    [[nodiscard]] bool isCancelled() const { return m_token->isCancelled(); }
    [[nodiscard]] const CancelToken& token() const { return m_token; }

private:
    CancelToken m_token;
};
