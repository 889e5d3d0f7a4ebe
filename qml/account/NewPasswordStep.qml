import QtQuick
import QtQuick.Layouts
import appclient

// The last step of a code flow: the new password with its live checklist,
// the confirmation, what the view adds after them (the registration's
// invite code), the mismatch notice and the submit button. A password may
// hold only the 93 printable ASCII characters other than the space and the
// backquote, at most 64. Other characters are never dropped unseen: what the
// user typed stays as typed, a notice says it is not allowed and the submit
// button stays disabled, so the password sent is always the one typed.
// Enter in the confirmation submits when the button is enabled; Enter in
// the password field does nothing.
AuthStep {
    id: step

    property string passwordKey
    property string submitObjectName
    property string submitText
    property string submitBusyText

    readonly property alias passwordField: passwordField
    readonly property alias confirmPasswordField: confirmPasswordField
    readonly property alias passwordMatchError: passwordMatchError
    readonly property alias submitButton: submitButton

    // Placed between the confirmation and the mismatch notice.
    default property alias extras: extrasColumn.data

    signal submitRequested()

    spacing: 8

    // One requirement of the checklist: a mark and its label.
    component RequirementRow: RowLayout {
        id: row

        property CodeFlowView view
        property bool met
        property string label

        Layout.fillWidth: true
        spacing: 8

        Text {
            objectName: "requirementMark"
            textFormat: Text.PlainText
            text: row.met ? "\u2713" : "\u25CB"
            color: row.met ? row.view.accentDarkColor : row.view.mutedTextColor
            font.pixelSize: 13
            font.weight: Theme.emphasisFontWeight
        }

        Text {
            objectName: "requirementLabel"
            Layout.fillWidth: true
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            text: row.label
            color: row.met ? row.view.textColor : row.view.mutedTextColor
            font.pixelSize: row.view.metaFontSize
            font.weight: Theme.bodyFontWeight
        }
    }

    component NewPasswordField: AuthPasswordField {
        id: newPasswordField
        maximumLength: newPasswordField.view.maxPasswordLength
        revealed: newPasswordField.view.passwordsVisible
        onRevealToggled: newPasswordField.view.passwordsVisible = !newPasswordField.view.passwordsVisible
        onTextEdited: newPasswordField.view.clearErrors()
    }

    AuthFieldLabel {
        view: step.view
        text: Translations.t(step.passwordKey)
    }

    NewPasswordField {
        id: passwordField
        objectName: "passwordField"
        view: step.view
        placeholderText: Translations.t(step.passwordKey)
    }

    ColumnLayout {
        objectName: "requirementChecklist"
        Layout.fillWidth: true
        Layout.leftMargin: 2
        Layout.topMargin: 2
        Layout.bottomMargin: 4
        spacing: 5

        RequirementRow {
            objectName: "lengthRequirement"
            view: step.view
            met: step.view.passwordLengthValid()
            label: Translations.t("password_requirement_length").arg(step.view.minPasswordLength)
                                                                .arg(step.view.maxPasswordLength)
        }
        RequirementRow {
            objectName: "letterRequirement"
            view: step.view
            met: step.view.passwordHasLetter()
            label: Translations.t("password_requirement_letter")
        }
        RequirementRow {
            objectName: "numberRequirement"
            view: step.view
            met: step.view.passwordHasNumber()
            label: Translations.t("password_requirement_number")
        }
    }

    AuthMessageBox {
        id: passwordCharacterError
        objectName: "passwordCharacterErrorBox"
        textObjectName: "passwordCharacterError"
        visible: passwordField.text !== "" && !step.view.passwordHasValidCharacters()
        text: Translations.t("password_invalid_characters")
        color: step.view.errorBackgroundColor
        border.color: step.view.errorBorderColor
        textColor: step.view.errorTextColor
    }

    AuthFieldLabel {
        view: step.view
        text: Translations.t("confirm_password")
    }

    // The last fields, and after them, out of the layout, the keys of both
    // eyes: Tab goes from field to field, the eyes come after the fields.
    Item {
        Layout.fillWidth: true
        implicitHeight: lastFields.implicitHeight

        ColumnLayout {
            id: lastFields
            width: parent.width
            spacing: step.spacing

            NewPasswordField {
                id: confirmPasswordField
                objectName: "confirmPasswordField"
                view: step.view
                placeholderText: Translations.t("confirm_password")
                submitButton: submitButton
            }

            ColumnLayout {
                id: extrasColumn
                Layout.fillWidth: true
                spacing: 8
                visible: children.length > 0
            }
        }

        AuthEyeKey {
            field: passwordField
        }

        AuthEyeKey {
            field: confirmPasswordField
        }
    }

    AuthMessageBox {
        id: passwordMatchError
        objectName: "passwordMatchErrorBox"
        textObjectName: "passwordMatchError"
        visible: confirmPasswordField.text !== "" && confirmPasswordField.text !== passwordField.text
        text: Translations.t("passwords_no_match")
        color: step.view.errorBackgroundColor
        border.color: step.view.errorBorderColor
        textColor: step.view.errorTextColor
    }

    AuthButton {
        id: submitButton
        objectName: step.submitObjectName
        view: step.view
        Layout.topMargin: 10
        ready: step.view.passwordMeetsRequirements() && passwordField.text === confirmPasswordField.text
        idleText: step.submitText
        busyText: step.submitBusyText
        onClicked: step.submitRequested()
    }
}
