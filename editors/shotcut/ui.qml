// Shotcut's panel for the Curvix frei0r filter. Every name, range, entry,
// default and help text comes from parameters.js, which the build makes from
// the effect; this file only lays them out. A number shows as
// offset + factor x the value the filter takes: Amount in the effect's own
// units, Top and Base in percent of the frame, beyond it too. Top and Base
// can also be dragged on the video (vui.qml).
import QtQuick 2.12
import QtQuick.Controls 2.12
import QtQuick.Layouts 1.12
import Shotcut.Controls 1.0 as Shotcut
import 'parameters.js' as Curvix

Shotcut.KeyframableFilter {
    id: panel

    function shown(facts, value) {
        return facts.offset + facts.factor * value;
    }

    function taken(facts, value) {
        return (value - facts.offset) / facts.factor;
    }

    // The keyframable values as the filter takes them, in the order of
    // keyframableParameters.
    function defaults() {
        return [taken(Curvix.amount, Curvix.amount.dephault), taken(Curvix.top, Curvix.top.x.dephault), taken(Curvix.top, Curvix.top.y.dephault), taken(Curvix.base, Curvix.base.x.dephault), taken(Curvix.base, Curvix.base.y.dephault)];
    }

    function setControls() {
        var position = getPosition();
        blockUpdate = true;
        amountSlider.value = shown(Curvix.amount, filter.getDouble(Curvix.amount.property, position));
        amountKeyframes.checked = filter.keyframeCount(Curvix.amount.property) > 0;
        var style = Curvix.style.values.indexOf(String(filter.get(Curvix.style.property)).toLowerCase());
        styleCombo.currentIndex = style >= 0 ? style : Curvix.style.values.indexOf(Curvix.style.dephault);
        adjustToDistanceCheck.checked = filter.getDouble(Curvix.adjustToDistance.property) >= 0.5;
        highQualityCheck.checked = filter.getDouble(Curvix.highQuality.property) >= 0.5;
        topX.value = shown(Curvix.top, filter.getDouble(Curvix.top.x.property, position));
        topY.value = shown(Curvix.top, filter.getDouble(Curvix.top.y.property, position));
        topKeyframes.checked = filter.keyframeCount(Curvix.top.x.property) > 0;
        baseX.value = shown(Curvix.base, filter.getDouble(Curvix.base.x.property, position));
        baseY.value = shown(Curvix.base, filter.getDouble(Curvix.base.y.property, position));
        baseKeyframes.checked = filter.keyframeCount(Curvix.base.x.property) > 0;
        blockUpdate = false;
    }

    // A point's X and Y take their keyframes together. Both are read before
    // either is set: setting one shows the filter's values in every field.
    function updatePoint(facts, xField, yField, button) {
        var x = taken(facts, xField.value), y = taken(facts, yField.value);
        var position = getPosition();
        updateFilter(facts.x.property, x, button, position);
        updateFilter(facts.y.property, y, button, position);
    }

    function togglePoint(facts, xField, yField, on) {
        var x = taken(facts, xField.value), y = taken(facts, yField.value);
        toggleKeyframes(on, facts.x.property, x);
        toggleKeyframes(on, facts.y.property, y);
    }

    function resetPoint(facts, xField, yField) {
        xField.value = facts.x.dephault;
        yField.value = facts.y.dephault;
    }

    keyframableParameters: [Curvix.amount.property, Curvix.top.x.property, Curvix.top.y.property, Curvix.base.x.property, Curvix.base.y.property]
    startValues: defaults()
    middleValues: defaults()
    endValues: defaults()
    width: 420
    height: 260
    Component.onCompleted: {
        if (filter.isNew) {
            var values = defaults();
            for (var i in keyframableParameters)
                filter.set(keyframableParameters[i], values[i]);
            filter.set(Curvix.style.property, Curvix.style.dephault);
            filter.set(Curvix.adjustToDistance.property, Curvix.adjustToDistance.dephault ? 1 : 0);
            filter.set(Curvix.highQuality.property, Curvix.highQuality.dephault ? 1 : 0);
            filter.savePreset(preset.parameters);
        }
        setControls();
    }

    GridLayout {
        anchors.fill: parent
        anchors.margins: 8
        columns: 4

        Label {
            text: qsTr('Preset')
            Layout.alignment: Qt.AlignRight
        }

        Shotcut.Preset {
            id: preset

            parameters: panel.keyframableParameters.concat([Curvix.style.property, Curvix.adjustToDistance.property, Curvix.highQuality.property])
            Layout.columnSpan: 3
            onBeforePresetLoaded: resetSimpleKeyframes()
            onPresetSelected: {
                setControls();
                initializeSimpleKeyframes();
            }
        }

        Label {
            text: Curvix.style.label
            Layout.alignment: Qt.AlignRight

            Shotcut.HoverTip {
                text: Curvix.style.help
            }
        }

        Shotcut.ComboBox {
            id: styleCombo

            model: Curvix.style.labels
            Layout.fillWidth: true
            onActivated: filter.set(Curvix.style.property, Curvix.style.values[currentIndex])
        }

        Shotcut.UndoButton {
            onClicked: {
                styleCombo.currentIndex = Curvix.style.values.indexOf(Curvix.style.dephault);
                filter.set(Curvix.style.property, Curvix.style.dephault);
            }
        }

        Item {
            width: 1
        }

        Label {
            text: Curvix.amount.label
            Layout.alignment: Qt.AlignRight

            Shotcut.HoverTip {
                text: Curvix.amount.help
            }
        }

        Shotcut.SliderSpinner {
            id: amountSlider

            minimumValue: Curvix.amount.min
            maximumValue: Curvix.amount.max
            decimals: Curvix.amount.decimals
            stepSize: 1
            onValueChanged: updateFilter(Curvix.amount.property, taken(Curvix.amount, value), amountKeyframes, getPosition())
        }

        Shotcut.UndoButton {
            onClicked: amountSlider.value = Curvix.amount.dephault
        }

        Shotcut.KeyframesButton {
            id: amountKeyframes

            onToggled: toggleKeyframes(checked, Curvix.amount.property, taken(Curvix.amount, amountSlider.value))
        }

        Label {
            text: Curvix.top.label
            Layout.alignment: Qt.AlignRight

            Shotcut.HoverTip {
                text: Curvix.top.x.help
            }
        }

        RowLayout {
            Shotcut.DoubleSpinBox {
                id: topX

                Layout.fillWidth: true
                from: Curvix.top.min
                to: Curvix.top.max
                decimals: Curvix.top.decimals
                suffix: ' %'
                onValueModified: updatePoint(Curvix.top, topX, topY, topKeyframes)
            }

            Shotcut.DoubleSpinBox {
                id: topY

                Layout.fillWidth: true
                from: Curvix.top.min
                to: Curvix.top.max
                decimals: Curvix.top.decimals
                suffix: ' %'
                onValueModified: updatePoint(Curvix.top, topX, topY, topKeyframes)
            }
        }

        Shotcut.UndoButton {
            onClicked: {
                resetPoint(Curvix.top, topX, topY);
                updatePoint(Curvix.top, topX, topY, topKeyframes);
            }
        }

        Shotcut.KeyframesButton {
            id: topKeyframes

            onToggled: togglePoint(Curvix.top, topX, topY, checked)
        }

        Label {
            text: Curvix.base.label
            Layout.alignment: Qt.AlignRight

            Shotcut.HoverTip {
                text: Curvix.base.x.help
            }
        }

        RowLayout {
            Shotcut.DoubleSpinBox {
                id: baseX

                Layout.fillWidth: true
                from: Curvix.base.min
                to: Curvix.base.max
                decimals: Curvix.base.decimals
                suffix: ' %'
                onValueModified: updatePoint(Curvix.base, baseX, baseY, baseKeyframes)
            }

            Shotcut.DoubleSpinBox {
                id: baseY

                Layout.fillWidth: true
                from: Curvix.base.min
                to: Curvix.base.max
                decimals: Curvix.base.decimals
                suffix: ' %'
                onValueModified: updatePoint(Curvix.base, baseX, baseY, baseKeyframes)
            }
        }

        Shotcut.UndoButton {
            onClicked: {
                resetPoint(Curvix.base, baseX, baseY);
                updatePoint(Curvix.base, baseX, baseY, baseKeyframes);
            }
        }

        Shotcut.KeyframesButton {
            id: baseKeyframes

            onToggled: togglePoint(Curvix.base, baseX, baseY, checked)
        }

        Item {
            width: 1
        }

        CheckBox {
            id: adjustToDistanceCheck

            text: Curvix.adjustToDistance.label
            Layout.columnSpan: 3
            onClicked: filter.set(Curvix.adjustToDistance.property, checked ? 1 : 0)

            Shotcut.HoverTip {
                text: Curvix.adjustToDistance.help
            }
        }

        Item {
            width: 1
        }

        CheckBox {
            id: highQualityCheck

            text: Curvix.highQuality.label
            Layout.columnSpan: 3
            onClicked: filter.set(Curvix.highQuality.property, checked ? 1 : 0)

            Shotcut.HoverTip {
                text: Curvix.highQuality.help
            }
        }

        Item {
            Layout.fillHeight: true
        }
    }

    Connections {
        function onChanged() {
            setControls();
        }

        function onPropertyChanged(name) {
            setControls();
        }

        target: filter
    }

    Connections {
        function onPositionChanged() {
            setControls();
        }

        target: producer
    }
}
