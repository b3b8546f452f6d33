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
    // Qt's image store would keep an unused icon, and a timer to age it
    // out, after its window has gone; drawing a symbol again is cheap.
    cache: false
}
