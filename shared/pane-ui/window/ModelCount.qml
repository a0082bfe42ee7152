// The row count of any list model as a property that follows the model's inserts, removals and
// resets (a plain model's rowCount() notifies nothing); 0 without a model.
import QtQml

QtObject {
    id: counter

    property var model: null
    property int count: 0

    function recount() {
        count = model ? model.rowCount() : 0;
    }
    // A copy of the rows' values of `role` (the display role when none).
    function values(role) {
        const list = [];
        if (!model)
            return list;
        const n = model.rowCount();
        for (let i = 0; i < n; ++i)
            list.push(model.data(model.index(i, 0), role === undefined ? Qt.DisplayRole : role));
        return list;
    }

    onModelChanged: recount()
    Component.onCompleted: recount()

    property Connections watch: Connections {
        target: counter.model
        ignoreUnknownSignals: true
        function onRowsInserted() { counter.recount(); }
        function onRowsRemoved() { counter.recount(); }
        function onModelReset() { counter.recount(); }
        function onLayoutChanged() { counter.recount(); }
        function onDataChanged() { counter.recount(); }
    }
}
