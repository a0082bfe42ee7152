// The chats drawer as pictures show it: the task pane window with its history open over the Chat
// page, six saved chats in three age groups, the second one open in the chat view (its marker and
// semibold title) and the fourth highlighted from the keyboard.
import QtQuick
import Corvella.Pane

TaskPaneWindow {
    id: gallery

    ListModel {
        id: gallery_chats
    }

    function fill_chats() {
        const chats = [
            ["c1", "Today", "Quarterly review, revenue chart", "Edited 12 min ago"],
            ["c2", "Today", "Shorten the title on slide 1", "Edited 1 hour ago"],
            ["c3", "Yesterday", "Bar chart for the regional split", "Edited yesterday"],
            ["c4", "Previous 7 days", "Timeline of the three phases", "Edited Monday"],
            ["c5", "Previous 7 days", "Speaker notes for the launch deck, a much longer title",
             "Edited Sunday"],
            ["c6", "Older", "Icons for the agenda", "Edited in March"]
        ];
        let y = 0;
        for (let i = 0; i < chats.length; ++i) {
            const starts = i === 0 || chats[i][1] !== chats[i - 1][1];
            gallery_chats.append({ id: chats[i][0], group: chats[i][1], title: chats[i][2],
                                   subtitle: chats[i][3], list_y: y, starts_group: starts,
                                   is_current: i === 1 });
            y += 46 + (starts ? 30 : 0);
        }
    }

    Component.onCompleted: {
        gallery.fill_chats();
        ChatList.rows = gallery_chats;
        ChatList.history_open = true;
        ChatList.selected_row = 3;
    }
}
