#pragma once
// Colours in the numeric form the control's properties hold: 0x00BBGGRR for a plain
// colour, or the high bit set and a system colour index in the low byte, which is
// taken from the widget palette in force when the colour is shown.
#include <QColor>
#include <QPalette>
#include <cstdint>

#include "clock/TickfaceExport.h"

namespace Tickface {

using OleColor = uint32_t;

constexpr OleColor kSystemColorFlag = 0x80000000u;
constexpr OleColor kSystemButtonFace = 0x8000000Fu;
constexpr OleColor kSystemButtonText = 0x80000012u;

// The plain colour of red, green and blue (each 0 to 255).
constexpr OleColor RGB(unsigned r, unsigned g, unsigned b) {
    return (r & 0xFFu) | ((g & 0xFFu) << 8) | ((b & 0xFFu) << 16);
}

// True for a plain colour, a palette-relative plain colour (0x02 in the high byte) or a
// known system colour index.
TICKFACE_EXPORT bool IsValidOleColor(OleColor color);
// The colour to draw with. Raises error 380 ("Invalid property value") for a value that
// is no colour.
TICKFACE_EXPORT QColor ToQColor(OleColor color, const QPalette& palette);

}  // namespace Tickface
