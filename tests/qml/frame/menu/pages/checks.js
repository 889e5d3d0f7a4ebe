.pragma library

// Two colours alike to within rounding, alpha included; either may be a
// colour value or a colour name.
function sameColor(actual, expected) {
    const a = Qt.color(String(actual))
    const e = Qt.color(String(expected))
    return Math.abs(a.r - e.r) < 0.002 && Math.abs(a.g - e.g) < 0.002
           && Math.abs(a.b - e.b) < 0.002 && Math.abs(a.a - e.a) < 0.002
}
