// Top and Base as two handles on Shotcut's video, with the bend's axis drawn
// from Base to Top. Dragging a handle moves its point; with the point's
// keyframes on (in the panel, ui.qml), it sets a keyframe where the playhead
// is. A handle may be dragged past the frame's edge, where the points may lie.
import QtQuick 2.12
import Shotcut.Controls 1.0 as Shotcut
import 'parameters.js' as Curvix

Shotcut.VuiBase {
    id: vui

    property real zoom: video.zoom > 0 ? video.zoom : 1
    property real handleSize: Math.max(Math.round(22 / zoom), 10)
    property bool blockUpdate: false

    function getPosition() {
        return Math.max(producer.position - (filter.in - producer.in), 0);
    }

    // The handles sit where the filter puts the points: its values are
    // fractions of the frame.
    function placeHandles() {
        var position = getPosition();
        blockUpdate = true;
        for (var i = 0; i < handles.count; ++i) {
            var handle = handles.itemAt(i);
            if (handle)
                handle.place(filter.getDouble(handle.facts.x.property, position), filter.getDouble(handle.facts.y.property, position));
        }
        blockUpdate = false;
        axis.requestPaint();
    }

    function setPoint(facts, x, y) {
        if (blockUpdate)
            return ;

        var position = getPosition();
        if (filter.keyframeCount(facts.x.property) > 0) {
            filter.set(facts.x.property, x, position);
            filter.set(facts.y.property, y, position);
        } else {
            filter.set(facts.x.property, x);
            filter.set(facts.y.property, y);
        }
        axis.requestPaint();
    }

    Component.onCompleted: {
        application.showStatusMessage(qsTr('Drag %1 and %2 to move them').arg(Curvix.top.label).arg(Curvix.base.label));
        placeHandles();
    }

    Flickable {
        anchors.fill: parent
        interactive: false
        clip: true
        contentWidth: video.rect.width * zoom
        contentHeight: video.rect.height * zoom
        contentX: video.offset.x
        contentY: video.offset.y

        Item {
            id: frame

            x: video.rect.x
            y: video.rect.y
            width: video.rect.width
            height: video.rect.height
            scale: zoom

            // The axis, from Base to Top.
            Canvas {
                id: axis

                anchors.fill: parent
                onPaint: {
                    var ctx = getContext('2d');
                    ctx.reset();
                    var top = handles.itemAt(0), base = handles.itemAt(1);
                    if (!top || !base)
                        return ;

                    ctx.lineWidth = Math.max(2 / zoom, 1);
                    ctx.strokeStyle = '#ffd400';
                    ctx.setLineDash([6, 4]);
                    ctx.beginPath();
                    ctx.moveTo(base.x + base.width / 2, base.y + base.height / 2);
                    ctx.lineTo(top.x + top.width / 2, top.y + top.height / 2);
                    ctx.stroke();
                }
            }

            // One draggable ring per point, its centre on the point.
            Repeater {
                id: handles

                model: [Curvix.top, Curvix.base]

                delegate: Rectangle {
                    id: handle

                    property var facts: modelData

                    function place(fx, fy) {
                        x = fx * frame.width - width / 2;
                        y = fy * frame.height - height / 2;
                    }

                    width: handleSize
                    height: handleSize
                    radius: handleSize / 2
                    color: '#80000000'
                    border.color: '#ffd400'
                    border.width: Math.max(2 / zoom, 1)

                    Text {
                        anchors.top: parent.bottom
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: handle.facts.label
                        color: '#ffd400'
                        style: Text.Outline
                        styleColor: 'black'
                        font.pixelSize: Math.max(12 / zoom, 6)
                    }

                    MouseArea {
                        anchors.fill: parent
                        cursorShape: Qt.SizeAllCursor
                        drag.target: parent
                        drag.threshold: 0
                        onPositionChanged: {
                            if (pressed)
                                setPoint(handle.facts, (handle.x + handle.width / 2) / frame.width, (handle.y + handle.height / 2) / frame.height);
                        }
                    }
                }

                onItemAdded: placeHandles()
            }
        }
    }

    Connections {
        function onChanged() {
            placeHandles();
            frame.enabled = filter.get('disable') !== '1';
        }

        target: filter
    }

    Connections {
        function onPositionChanged() {
            placeHandles();
        }

        target: producer
    }

    Connections {
        function onRectChanged() {
            placeHandles();
        }

        target: video
    }
}
