#pragma once
// How the account windows show each other modally. By default QDialog::exec(); tests
// put a function in its place that works the window (clicks, typing) and returns, so
// that a window that ends the program does so outside a Qt event loop.
#include <functional>

class QDialog;

namespace accountui {

// Shows the window modally; returns when it has hidden (its result code).
int ShowModal(QDialog& window);
// An empty function restores exec().
void SetModalRunner(std::function<int(QDialog&)> runner);

}  // namespace accountui
