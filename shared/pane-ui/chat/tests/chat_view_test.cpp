#include <gtest/gtest.h>

#include "pane_ui/chat_view.hpp"
