import QtQuick
import TarvikMac.Ui

// A spring given as a response time (seconds) and a damping fraction, the
// way the design states its springs.
SpringAnimation {
    property real response: 0.5
    property real dampingFraction: 0.8

    // The animation steps in 16 ms frames; these are the per-frame values
    // of a unit mass with angular frequency 2π / response.
    readonly property real angularFrequency: 2 * Math.PI / response
    spring: angularFrequency * angularFrequency * 0.016
    damping: 2 * dampingFraction * angularFrequency * 0.016
    epsilon: 0.001
}
