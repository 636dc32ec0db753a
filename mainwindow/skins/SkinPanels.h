#pragma once
// The panels the skins draw behind the main window's controls, in twips: the user fields
// (left), the body measures and the actions (right), the device's state (lower). Each
// lies around the designed boxes of its controls, so that no border runs through one.
namespace mainui {

struct TwipBox {
    int left, top, width, height;
};

inline constexpr TwipBox kSkinPanels[] = {
    {450, 2160, 4500, 2520},   // left: to 4950 x 4680, past "(555-555-5555)" (to 4835)
    {5130, 2160, 4850, 2520},  // right: to 9980 x 4680, below the action buttons (to 4600)
    {3300, 4710, 6680, 1390},  // lower: 4710 to 6100, around "Serial No." (from 4770) and the
                               // calibration link (to 6075), above the status band (6120)
};

}  // namespace mainui
