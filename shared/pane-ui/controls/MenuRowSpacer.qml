// Keeps a menu row's label clear of the stepper that lies over the row's right end.
import QtQuick

Item {
    width: 108
    height: 30
}
