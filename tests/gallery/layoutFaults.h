#pragma once

#include <QStringList>

class QQuickItem;

// What a user would see wrong in a scene's layout, one line per finding:
// - texts and controls that cover one another: every visible text and
//   every control's background (or a mouse area's item) is compared, by its
//   drawn rectangle in the scene, with the others of its layer; layers
//   meant to float over the page (popups and drawers, flash messages, the
//   loading and payment overlays, the update blocker, the side menu, the
//   node picker, the pull indicator) are layers of their own, and a control
//   is never compared with what it holds;
// - a text under an icon or an image, or under a filled rectangle drawn
//   after it;
// - a text or an image cut off by the window's edge or by a clipping item
//   (its own box included), or running past the card it sits on (the
//   nearest rectangle or control background around it), or a text cut to
//   its line limit without an ellipsis. What a scrolling list or flickable
//   holds may run past its edges. A text cut with an ellipsis fits.
// Items named "focusRing" (a focus indicator drawn around a control) and
// what they hold are left out.
QStringList layoutFaults(QQuickItem* root);
