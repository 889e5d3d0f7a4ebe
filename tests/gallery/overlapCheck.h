#pragma once

#include <QStringList>

class QQuickItem;

// The texts and controls of a scene that cover one another. Every visible
// text and every control's background (or a mouse area's item) is compared,
// by its drawn rectangle in the scene, with the others of its layer; layers
// meant to float over the page (popups and drawers, flash messages, the
// loading and payment overlays, the update blocker, the side menu, the node
// picker, the pull indicator) are layers of their own. A control is never compared with what it holds.
// Returns one line per overlapping pair.
QStringList overlappingItems(QQuickItem* root);
