pragma Singleton
import QtQuick

// The panel's images an item shows as a view of the image door, one page per
// showing: image://panel/<view>.<showing>/<address>. The images of a showing
// share one budget, and a costly list in one showing never leaves the next
// (nor a new list after a sign-out) without its own. A showing ends as the
// item is hidden: what it asks for from then on (its images asked again, a
// new list) belongs to its next showing, so that they load before it opens.
QtObject {
    // Each item's showing (the item, its number, whether it is shown), and
    // the last number given: changed without a notice, so that the bindings
    // that read them depend on the item's visibility alone. A list, not a
    // WeakMap, whose look-up by an item crashes Qt 6.4's engine; an app has
    // a sheet or two, and those gone (their visibility reads as nothing)
    // leave it as another comes.
    readonly property var showings: ({ last: 0, items: [] })

    // The source of the image at that address in the item's view; the
    // binding that asks it follows the item's showings (its visibility is
    // read here).
    function viewSource(item, view, address) {
        if (address === "")
            return ""
        let showing = showings.items.find(entry => entry.item === item)
        if (showing === undefined) {
            showings.items = showings.items.filter(entry => entry.item.visible !== undefined)
            showing = { item: item, number: ++showings.last, shown: false }
            showings.items.push(showing)
        }
        const shown = item.visible
        if (showing.shown && !shown)
            showing.number = ++showings.last
        showing.shown = shown
        return "image://panel/" + view + "." + showing.number + "/" + encodeURIComponent(address)
    }
}
