#pragma once
// The message boxes and file dialogs of the programs: QMessageBox and QFileDialog. A
// program with windows calls UseQtDialogs() once at its start; the layers below only know
// the interface of platform/Dialogs.h.

namespace platform {

// Makes the Qt dialogs the default service (the one SetDialogService(nullptr) restores).
void UseQtDialogs();

}  // namespace platform
