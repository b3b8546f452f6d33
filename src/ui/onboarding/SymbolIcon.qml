import QtQuick
import TarvikMac.Ui

// One symbol drawn in one colour, through the program's symbol provider.
Image {
    id: icon

    property string name
    property color color: "black"

    source: name.length > 0 ? Look.symbolSource(name, color) : ""
    sourceSize.width: Math.ceil(width)
    sourceSize.height: Math.ceil(height)
    fillMode: Image.PreserveAspectFit
    smooth: true
    asynchronous: false
    cache: true
}
