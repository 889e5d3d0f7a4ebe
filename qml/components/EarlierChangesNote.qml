import QtQuick
import appclient

// The account's notes of earlier changes could not be read: one notice for
// the whole window, in the look of a held change, until the user has read
// it. Changes wait until then (Continue), so that none is sent again without
// the user knowing that earlier ones could not be checked; the actions stay
// offered, and a press meanwhile is told to read this first.
HeldChangeNote {
    objectName: "earlierChangesNote"
    visible: auth.isLoggedIn && unsettledChanges.earlierUnchecked
    text: Translations.t("held_records_unreadable")
    buttonText: Translations.t("held_records_seen")
    onCheckRequested: unsettledChanges.acknowledgeEarlier()
}
