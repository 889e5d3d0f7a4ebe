pragma Singleton
import QtQuick

// The panel's images an item shows as a view of the image door, one page per
// showing: image://panel/<view>.<showing>/<address>. The images of a showing
// share one budget, so a costly list in one showing never leaves the next
// (nor a new list after a sign-out) without its own.
QtObject {
    // Showings are numbered across every item, so two sheets never share
    // a page.
    property int lastShowing: 0

    // A new showing's number: an item takes one when made and again each
    // time it is hidden, so what it asks from then on (its images asked
    // again, a new list) loads for its next showing before it opens.
    function newShowing() {
        return ++lastShowing
    }

    // The source of the image at that address in that showing of the view;
    // none before the item has taken its first showing (0).
    function viewSource(view, showing, address) {
        if (address === "" || showing <= 0)
            return ""
        return "image://panel/" + view + "." + showing + "/" + encodeURIComponent(address)
    }
}
