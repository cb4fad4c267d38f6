#pragma once
// The joint between the message loop and the socket layer.

#include "platform/win_types.h"

#include <cstdint>

namespace tumoli::platform {

class MessageLoop;

// The loop of the thread that owns the window; nullptr when there is none.
MessageLoop* LoopOfWindow(HWND hwnd);
// A loop that ends takes no more socket notifications.
void ForgetLoopSockets(MessageLoop* loop);

// Posts a socket notification (wParam = socket) that closing the socket
// withdraws from the queue again. `loop` is the window's loop when known.
bool PostSocketMessage(MessageLoop* loop, HWND hwnd, UINT msg, int socket, LPARAM lParam);

// Called by the loop that watches the socket when epoll reports readiness.
void OnSocketReadiness(int socket, uint32_t epollEvents);

} // namespace tumoli::platform
