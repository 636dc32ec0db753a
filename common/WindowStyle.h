#pragma once
// Window style helpers: a taskbar entry for the windows created while the hook is
// installed, and switching a window's close button off and on.
class QWidget;

namespace modStyles {
// Windows created between these two calls get their own taskbar entry (parentless top-level).
void InstallFormHook();
void RemoveFormHook();
bool HookInstalled();
// Called by the windows that want the entry, when they are created.
void ApplyFormHook(QWidget* window);
}  // namespace modStyles

namespace modCloseBtn {
// 0 done or nothing to do, -1 no such window. While disabled, the window has no close
// button and refuses close requests.
int EnableCloseButton(QWidget* window, bool enable);
bool CloseButtonEnabled(const QWidget* window);
}  // namespace modCloseBtn
