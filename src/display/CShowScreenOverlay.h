#pragma once
// A show screen: a full-screen card over the karaoke picture (display layer
// 5) made from a producer template: the rotation, a message, a custom
// picture. So far the layer keeps the template it shows and whether it is
// up; the card itself, its fades and its placeholders grow here.

#include <vector>

#include "display/CG_Overlay.h"
#include "foundation/SuperString.h"

class CPlayListItem;

// What a show screen is asked to show.
struct CTemplateParams {
    SuperString i_name;
    // For message templates.
    SuperString i_text;
    // The coming rotation entries, at most ten, in rotation order.
    std::vector<CPlayListItem*> i_items;
};

class CShowScreenOverlay : public CG_Overlay {
public:
    CShowScreenOverlay() : CG_Overlay(kOverlay_ShowScreen) {}

    // Shows the card. Asked again while a card is up, the same template
    // (unless it is "Message" or "Custom Picture", whose content changes)
    // goes down; another one takes its place.
    void PrintList(const CTemplateParams& params);
    // Takes the card up or down; nothing before the first card.
    void Toggle();
    bool IsUp() const { return i_upB; }
    const CTemplateParams& GetParams() const { return i_params; }

    // The template on display.
    SuperString i_name;

private:
    CTemplateParams i_params;
    bool i_upB = false;
    bool i_hasCardB = false;
};
