#include "clock/ClockColors.h"

#include <optional>

#include "common/Error.h"

namespace Tickface {
namespace {

struct SystemColor {
    QPalette::ColorGroup group;
    QPalette::ColorRole role;
};

// System colour indices (the Windows COLOR_* numbering) and the palette entry that
// plays the same part on this desktop.
std::optional<SystemColor> SystemColorOf(unsigned index) {
    constexpr auto A = QPalette::Active;
    constexpr auto I = QPalette::Inactive;
    constexpr auto D = QPalette::Disabled;
    switch (index) {
        case 0: return SystemColor{A, QPalette::Button};            // scroll bar
        case 1: return SystemColor{A, QPalette::Dark};              // desktop
        case 2: return SystemColor{A, QPalette::Highlight};         // active caption
        case 3: return SystemColor{I, QPalette::Highlight};         // inactive caption
        case 4: return SystemColor{A, QPalette::Window};            // menu
        case 5: return SystemColor{A, QPalette::Base};              // window
        case 6: return SystemColor{A, QPalette::Shadow};            // window frame
        case 7: return SystemColor{A, QPalette::WindowText};        // menu text
        case 8: return SystemColor{A, QPalette::Text};              // window text
        case 9: return SystemColor{A, QPalette::HighlightedText};   // caption text
        case 10: return SystemColor{A, QPalette::Button};           // active border
        case 11: return SystemColor{I, QPalette::Button};           // inactive border
        case 12: return SystemColor{A, QPalette::Mid};              // application workspace
        case 13: return SystemColor{A, QPalette::Highlight};        // selected item
        case 14: return SystemColor{A, QPalette::HighlightedText};  // selected item text
        case 15: return SystemColor{A, QPalette::Button};           // button face
        case 16: return SystemColor{A, QPalette::Dark};             // button shadow
        case 17: return SystemColor{D, QPalette::Text};             // grey text
        case 18: return SystemColor{A, QPalette::ButtonText};       // button text
        case 19: return SystemColor{I, QPalette::HighlightedText};  // inactive caption text
        case 20: return SystemColor{A, QPalette::Light};            // button highlight
        case 21: return SystemColor{A, QPalette::Shadow};           // 3-D dark shadow
        case 22: return SystemColor{A, QPalette::Midlight};         // 3-D light
        case 23: return SystemColor{A, QPalette::ToolTipText};      // tool tip text
        case 24: return SystemColor{A, QPalette::ToolTipBase};      // tool tip background
        case 26: return SystemColor{A, QPalette::Link};             // hot-tracked item
        case 27: return SystemColor{A, QPalette::Highlight};        // active caption gradient
        case 28: return SystemColor{I, QPalette::Highlight};        // inactive caption gradient
        case 29: return SystemColor{A, QPalette::Highlight};        // menu highlight
        case 30: return SystemColor{A, QPalette::Window};           // menu bar
        default: return std::nullopt;
    }
}

}  // namespace

bool IsValidOleColor(OleColor color) {
    const unsigned high = color >> 24;
    if (high == 0x00 || high == 0x02) return true;
    if ((color & kSystemColorFlag) != 0 && (color & 0x7FFFFF00u) == 0) return SystemColorOf(color & 0xFFu).has_value();
    return false;
}

QColor ToQColor(OleColor color, const QPalette& palette) {
    if (!IsValidOleColor(color)) throw VbError(380, "Invalid property value", "Tickface.Clock");
    if (color & kSystemColorFlag) {
        const SystemColor s = *SystemColorOf(color & 0xFFu);
        return palette.color(s.group, s.role);
    }
    return QColor(static_cast<int>(color & 0xFFu), static_cast<int>((color >> 8) & 0xFFu),
                  static_cast<int>((color >> 16) & 0xFFu));
}

}  // namespace Tickface
