import QtQuick
import appclient

// A monochrome icon of the resources ("qrc:/icons/<name>.svg", black on a
// transparent field) drawn in the tint. The recolouring is done natively by
// the "tinted" image provider, so it shows under the software scene graph
// too, where shader effects draw nothing.
Item {
    id: appIcon

    property url source
    property color tint: Theme.iconColor

    implicitWidth: 22
    implicitHeight: 22

    // The icon rasterised at twice the item's size, in the tint. A new tint
    // asks for a new image; the provider keeps the raster of each file and
    // size, so only the fill is redone.
    Image {
        id: tintedImage
        objectName: "tintedImage"
        anchors.fill: parent
        fillMode: Image.PreserveAspectFit
        sourceSize.width: Math.trunc(appIcon.width * 2)
        sourceSize.height: Math.trunc(appIcon.height * 2)
        smooth: true
        source: appIcon.source.toString() === "" ? ""
                : "image://tinted/" + appIcon.tint.toString().substring(1) + "/" + appIcon.source
    }
}
