#include "account_steps.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include <QByteArray>
#include <QQuickItem>
#include <QString>
#include <QUrl>
#include <QVariant>

#include "desktop/desktop.h"
#include "desktop/shell.h"
#include "oleauto/bstr.h"
#include "pane_ui/composer.hpp"
#include "pane_ui/global_types.hpp"
#include "pane_ui/globals.hpp"
#include "pane_ui/model_picker.hpp"
#include "pane_ui/pane_state.hpp"
#include "pane_ui/ui_window.h"

namespace hostsim_app {
namespace {

pane_ui::PaneState* pane_state(HWND window) {
  return reinterpret_cast<pane_ui::PaneState*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

// The program's loop for a moment of real time: the add-in's workers post to the pane.
void run_loop_briefly() {
  desktop::SimDesktop& desk = desktop::sim();
  desk.pump();
  desk.advance(10);
  desk.pump();
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

// ---- the browser ----

struct Page {
  int status = 0;
  std::string location;
  std::string body;
};

// A connection to `port` on this computer's loopback address (close-on-exec), or -1 when nothing
// takes it.
int loopback_connection(int port) {
  const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (socket < 0) return -1;
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<std::uint16_t>(port));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(socket, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
    ::close(socket);
    return -1;
  }
  return socket;
}

// One GET on this computer (http://127.0.0.1:<port>/... or http://localhost:<port>/...), on a
// connection of its own; none when the address goes elsewhere or nothing answers in 10 s.
std::optional<Page> get(std::string_view address) {
  std::string_view rest;
  for (std::string_view origin : {"http://127.0.0.1:", "http://localhost:"}) {
    if (address.starts_with(origin)) rest = address.substr(origin.size());
  }
  const std::size_t digits = rest.find_first_not_of("0123456789");
  const std::string_view port_text = rest.substr(0, digits);
  if (port_text.empty() || port_text.size() > 5) return std::nullopt;
  const int port = std::stoi(std::string(port_text));
  std::string target(digits == std::string_view::npos ? "/" : rest.substr(digits));
  if (target.empty() || target[0] == '?') target.insert(0, "/");
  if (port <= 0 || port > 65535 || target[0] != '/') return std::nullopt;

  const int socket = loopback_connection(port);
  if (socket < 0) return std::nullopt;
  const std::string request = "GET " + target +
                              " HTTP/1.1\r\nHost: 127.0.0.1:" + std::string(port_text) +
                              "\r\nConnection: close\r\n\r\n";
  (void)::send(socket, request.data(), request.size(), MSG_NOSIGNAL);
  std::string answer;
  for (;;) {
    pollfd ready{socket, POLLIN, 0};
    if (::poll(&ready, 1, 10000) <= 0) break;
    char chunk[4096];
    const ssize_t got = ::recv(socket, chunk, sizeof chunk, 0);
    if (got <= 0) break;
    answer.append(chunk, static_cast<std::size_t>(got));
  }
  ::close(socket);

  Page page;
  if (!answer.starts_with("HTTP/1.1 ") || answer.size() < 12) return std::nullopt;
  page.status = std::atoi(answer.substr(9, 3).c_str());
  const std::size_t head_end = answer.find("\r\n\r\n");
  const std::string head = answer.substr(0, head_end);
  if (head_end != std::string::npos) page.body = answer.substr(head_end + 4);
  for (std::size_t at = head.find("\r\n"); at != std::string::npos;) {
    const std::size_t end = head.find("\r\n", at + 2);
    const std::string line = head.substr(at + 2, end == std::string::npos ? end : end - at - 2);
    if (line.size() > 9 && QString::fromStdString(line.substr(0, 9)).toLower() == "location:") {
      page.location = line.substr(9);
      page.location.erase(0, page.location.find_first_not_of(' '));
    }
    at = end;
  }
  return page;
}

// The address's query value of `name`, percent-decoded; empty when it has none.
std::string query_value(std::string_view address, std::string_view name) {
  const std::size_t query = address.find('?');
  if (query == std::string_view::npos) return {};
  std::string_view rest = address.substr(query + 1);
  while (!rest.empty()) {
    const std::string_view pair = rest.substr(0, rest.find('&'));
    rest = pair.size() < rest.size() ? rest.substr(pair.size() + 1) : std::string_view{};
    if (!pair.starts_with(name) || pair.size() <= name.size() || pair[name.size()] != '=') continue;
    return QUrl::fromPercentEncoding(
               QByteArray(pair.substr(name.size() + 1).data(),
                          static_cast<qsizetype>(pair.size() - name.size() - 1)))
        .toStdString();
  }
  return {};
}

// The text of a page's paragraph, as the browser shows it.
std::string shown_text(const std::string& body) {
  const std::size_t start = body.find("<p>");
  const std::size_t end = body.find("</p>");
  if (start == std::string::npos || end == std::string::npos || end < start) return body;
  return body.substr(start + 3, end - start - 3);
}

// The addresses the shell was asked to open that a browse step has taken.
std::size_t& browsed() {
  static std::size_t count = 0;
  return count;
}

// The listener's port, from the service's address (port=) or Microsoft's (redirect_uri=).
std::string listener_port(const std::string& address) {
  std::string port = query_value(address, "port");
  if (port.empty()) {
    const std::string redirect = query_value(address, "redirect_uri");
    port = redirect.substr(redirect.rfind(':') + 1);
  }
  return port;
}

// A browser that connects to the listener and sends nothing (a tab opened ahead, say), held open
// from the browser's side until the listener's side ends it: how long that took is printed from a
// thread of its own when it does (the add-in answers and closes once its read time is up; a child
// process that holds the add-in's end keeps it open however long it lives).
bool connect_silently(const std::string& port_text) {
  const int port = port_text.empty() || port_text.size() > 5 ? 0 : std::atoi(port_text.c_str());
  if (port <= 0 || port > 65535) {
    std::printf("hostsim: browser: no listener's port in the address\n");
    return false;
  }
  const int socket = loopback_connection(port);
  if (socket < 0) {
    std::printf("hostsim: browser: the listener took no connection\n");
    return false;
  }
  const auto connected = std::chrono::steady_clock::now();
  std::printf("hostsim: browser connected silently\n");
  std::thread([socket, connected] {
    std::size_t answered = 0;
    for (;;) {
      char chunk[4096];
      const ssize_t got = ::recv(socket, chunk, sizeof chunk, 0);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      answered += static_cast<std::size_t>(got);
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - connected).count();
    std::printf("hostsim: browser's silent connection ended after %.2f s (%zu bytes answered)\n",
                seconds, answered);
    std::fflush(stdout);
    ::close(socket);
  }).detach();
  return true;
}

bool browse(const PaneStep& step) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (desktop::shell_requests().size() <= browsed() && std::chrono::steady_clock::now() < until)
    run_loop_briefly();
  const auto& requests = desktop::shell_requests();
  if (requests.size() <= browsed()) {
    std::printf("hostsim: browser: the add-in opened no new address within 10 s\n");
    return false;
  }
  browsed() = requests.size();
  std::string address = oleauto::to_utf8(requests.back().file);
  std::printf("hostsim: browser opened %s\n", address.substr(0, address.find('?')).c_str());

  if (step.text == "silent") return connect_silently(listener_port(address));
  if (step.text == "forged") {
    const std::string port = listener_port(address);
    const auto answer = get("http://127.0.0.1:" + port + "/?state=forged-state&code=forged-code");
    std::printf("hostsim: browser sent a forged redirect: %s\n",
                answer ? std::to_string(answer->status).c_str() : "no answer");
  }
  for (int hops = 0; hops < 5; ++hops) {
    const std::optional<Page> page = get(address);
    if (!page) {
      std::printf("hostsim: browser: %s did not answer\n",
                  address.substr(0, address.find('?')).c_str());
      return false;
    }
    if (page->status >= 300 && page->status < 400 && !page->location.empty()) {
      address = page->location;
      continue;
    }
    std::printf("hostsim: browser page (%d): %s\n", page->status, shown_text(page->body).c_str());
    return page->status == 200;
  }
  std::printf("hostsim: browser: too many redirects\n");
  return false;
}

// ---- the pane's controls and its account line ----

// Whether the item and what it holds may be seen: an item of no size still shows its children
// (a loader's holder of a notice's Retry is one), so only the one pressed needs a size.
bool may_show(const QQuickItem& item) {
  return item.isVisible() && item.isEnabled() && item.opacity() > 0;
}

bool shown(const QQuickItem& item) {
  return may_show(item) && item.width() > 0 && item.height() > 0;
}

// The last shown item under `item` (in the order they are drawn) named `name`.
QQuickItem* find_shown(QQuickItem* item, const QString& name) {
  if (item == nullptr || !may_show(*item)) return nullptr;
  QQuickItem* found = nullptr;
  if (shown(*item) && (item->objectName() == name || item->property("text").toString() == name))
    found = item;
  for (QQuickItem* child : item->childItems()) {
    if (QQuickItem* inner = find_shown(child, name)) found = inner;
  }
  return found;
}

bool press(HWND window, double scale, const std::string& name) {
  pane_ui::PaneState* state = pane_state(window);
  QQuickItem* root =
      state != nullptr && state->surface.window ? state->surface.window->root() : nullptr;
  QQuickItem* item = find_shown(root, QString::fromStdString(name));
  if (item == nullptr) {
    std::printf("hostsim: --pane-press: nothing named \"%s\" is shown\n", name.c_str());
    return false;
  }
  const QPointF middle = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
  const LPARAM at = MAKELPARAM(static_cast<int>(std::lround(middle.x() * scale)),
                               static_cast<int>(std::lround(middle.y() * scale)));
  SendMessageW(window, WM_MOUSEMOVE, 0, at);
  SendMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, at);
  SendMessageW(window, WM_LBUTTONUP, 0, at);
  return true;
}

// As a person picks a model in settings ("PROGRAM/MODEL"): the model picker opened as its button
// opens it, PROGRAM's tab chosen on its rail (the button of that name, as its click does), its
// list awaited (at most 30 s, the program's loop running) until it shows MODEL, and that row
// chosen as its click chooses it.
bool pick_model(HWND window, const std::string& value) {
  const std::size_t slash = value.find('/');
  const QString program = QString::fromStdString(value.substr(0, slash));
  const QString model = QString::fromStdString(value.substr(slash + 1));
  pane_ui::PaneState* state = pane_state(window);
  if (state == nullptr || !state->surface.window || !state->model_picker) {
    std::printf("hostsim: --pane-pick: no model picker in this window\n");
    return false;
  }
  pane_ui::ModelPickerState& shown_picker = *state->surface.window->globals().model_picker_state();
  const auto picker = std::static_pointer_cast<pane_ui::ModelPickerData>(state->model_picker);
  if (!shown_picker.picker_open()) {
    QMetaObject::invokeMethod(&shown_picker, "toggle_picker");
    pane_ui::wake_pane();
    run_loop_briefly();
  }
  QQuickItem* root = state->surface.window->root();
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  std::optional<int> row;
  for (;;) {
    if (shown_picker.tab_title() != program) {
      for (int at = 0; at < 16; ++at) {
        QQuickItem* button = find_shown(root, QStringLiteral("harness_button_%1").arg(at));
        if (button != nullptr && button->property("hint").toString() == program) {
          QMetaObject::invokeMethod(&shown_picker, "select_agent", Q_ARG(int, at + 1));
          pane_ui::wake_pane();
          break;
        }
      }
    } else {
      const auto& rows = picker->model_rows->rows();
      for (std::size_t at = 0; at < rows.size() && !row; ++at) {
        if (rows[at].kind == 0 && rows[at].title == model) row = static_cast<int>(at);
      }
    }
    if (row || std::chrono::steady_clock::now() >= until) break;
    run_loop_briefly();
  }
  if (!row) {
    std::printf("hostsim: --pane-pick: %s shows no model %s within 30 s\n",
                program.toStdString().c_str(), model.toStdString().c_str());
    return false;
  }
  QMetaObject::invokeMethod(&shown_picker, "choose_model", Q_ARG(int, *row));
  pane_ui::wake_pane();
  return true;
}

bool wait_for(HWND window, const std::string& text) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  std::string line = pane_account_line(window);
  while (line.find(text) == std::string::npos && std::chrono::steady_clock::now() < until) {
    run_loop_briefly();
    line = pane_account_line(window);
  }
  std::printf("hostsim: pane account: %s\n", line.c_str());
  if (line.find(text) != std::string::npos) return true;
  std::printf("hostsim: --pane-wait: no \"%s\" within 30 s\n", text.c_str());
  return false;
}

}  // namespace

std::string pane_account_line(HWND window) {
  pane_ui::PaneState* state = pane_state(window);
  if (state == nullptr || !state->surface.window) return "(no pane)";
  const pane_ui::SignInState& sign_in = *state->surface.window->globals().sign_in_state();
  std::string line = sign_in.account_name().isEmpty() ? std::string("signed out")
                                                      : sign_in.account_name().toStdString();
  if (!sign_in.account_detail().isEmpty())
    line += " \u00b7 " + sign_in.account_detail().toStdString();
  if (!sign_in.sign_in_notice().isEmpty())
    line += ", notice \"" + sign_in.sign_in_notice().toStdString() + "\"";
  if (sign_in.sign_in_pending()) line += ", signing in";
  line += "; Microsoft 365: ";
  if (const auto& composer = state->composer) {
    line += composer->m365_signed_in ? composer->m365_account : std::string("signed out");
    if (!composer->m365_notice.empty()) line += ", notice \"" + composer->m365_notice + "\"";
    if (composer->m365_sign_in_pending) line += ", signing in";
  } else {
    line += "(no composer)";
  }
  return line;
}

bool run_account_step(HWND window, double scale, const PaneStep& step) {
  switch (step.kind) {
    case PaneStep::Kind::press:
      return press(window, scale, step.text);
    case PaneStep::Kind::pick:
      return pick_model(window, step.text);
    case PaneStep::Kind::browse:
      return browse(step);
    case PaneStep::Kind::wait:
      return wait_for(window, step.text);
    default:
      return false;
  }
}

}  // namespace hostsim_app
