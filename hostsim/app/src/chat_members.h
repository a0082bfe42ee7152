// --chat, --chat-wait, --chat-until, --chat-log, --stop-chat, --chat-linger, --attach, --open-chat
// and --chat-history: the add-in's chat members called through its automation object, as an
// outside program would, with the desktop's loop run until the chat's log reads "idle".
#pragma once

#include <optional>
#include <string>

#include <CLI/CLI.hpp>

#include "hostsim/addin_loader.h"

namespace hostsim_app {

void add_chat_member_options(CLI::App& cli);
// Whether any of the options was given.
bool chat_members_requested();

// Runs the desktop's loop, real time passing, until the chat log reads "idle" or `seconds`
// have passed: whether it became idle.
bool wait_for_chat_idle(hostsim::LoadedAddin& addin, double seconds);

// How long a wait for a text in the chat log lasts at most.
inline constexpr int chat_text_wait_seconds = 60;

// Runs the desktop's loop, real time passing, until the chat log holds `text` (the chat busy or
// idle) or `chat_text_wait_seconds` have passed: whether it came.
bool wait_for_chat_text(hostsim::LoadedAddin& addin, const std::string& text);

// The refusal of a chat option given with nothing after its "=" ("--open-chat=", which the
// command-line reader would have take the next argument), when the command line has one.
std::optional<std::string> refused_chat_option(int argc, char** argv);
// Calls the members the command line asked for, in the order attach, open-chat, chat,
// stop-chat, chat-log, chat-history, printing each answer. 0, or 1 when a member failed.
int run_requested_chat_members(hostsim::LoadedAddin& addin);

}  // namespace hostsim_app
