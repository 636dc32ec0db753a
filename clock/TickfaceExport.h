#pragma once
// Symbols of the Tickface library that its host uses.
#include <QtCore/qglobal.h>

#if defined(TICKFACE_LIBRARY)
#define TICKFACE_EXPORT Q_DECL_EXPORT
#else
#define TICKFACE_EXPORT Q_DECL_IMPORT
#endif
