// What Shotcut lists the Curvix frei0r filter as, and which of its values
// take keyframes: Amount, and Top and Base, each point's X and Y together.
// The names come from parameters.js, which the build makes from the effect.
import QtQuick 2.0
import org.shotcut.qml 1.0
import 'parameters.js' as Curvix

Metadata {
    type: Metadata.Filter
    name: Curvix.name
    keywords: 'bend curve distort warp sway ' + Curvix.name.toLowerCase()
    mlt_service: Curvix.service
    objectName: 'curvix'
    qml: 'ui.qml'
    vui: 'vui.qml'

    keyframes {
        allowAnimateIn: false
        allowAnimateOut: false
        parameters: [
            Parameter {
                name: Curvix.amount.label
                property: Curvix.amount.property
                isCurve: true
                minimum: 0
                maximum: 1
            },
            Parameter {
                name: Curvix.top.label
                property: Curvix.top.x.property
                gangedProperties: [Curvix.top.y.property]
            },
            Parameter {
                name: Curvix.base.label
                property: Curvix.base.x.property
                gangedProperties: [Curvix.base.y.property]
            }
        ]
    }
}
