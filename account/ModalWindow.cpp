/*
 * Shows account windows modally through a replaceable runner, which when set handles the window;
 * otherwise the window is made modal and exec'd.
 */
#include "account/ModalWindow.h"

#include <QDialog>

namespace accountui {
namespace {
std::function<int(QDialog&)> gRunner;
}

int ShowModal(QDialog& window) {
    if (gRunner) return gRunner(window);
    window.setModal(true);
    return window.exec();
}

void SetModalRunner(std::function<int(QDialog&)> runner) { gRunner = std::move(runner); }

}  // namespace accountui
