#include "pane_ui/chat_view.hpp"
