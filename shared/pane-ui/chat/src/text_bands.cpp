// Long texts in bands of whole lines: a rich text's bands (RichTextBands) and a long plain
// message's (PlainTextBands).
#include "pane_ui/text_bands.hpp"

#include <QFont>
#include <QTextBlock>
#include <QTextBoundaryFinder>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "pane_ui/text_measure.hpp"
#include "text_layout.h"

namespace pane_ui {

using text_layout::ClosedDocument;
using text_layout::LaidLine;
using text_layout::lay_out_lines;
using text_layout::one_strong_span;
using text_layout::pane_face;
using text_layout::prepare_rich_document;
using text_layout::wait_for_page_size;
using text_layout::without_markup_from;

namespace {

// A place where a band may end in a part's rich text: the source offset of a word's first letter
// outside every span, after a space, and the number of characters the reader shows before it.
struct BandCut {
  qsizetype shown = 0;
  qsizetype source = 0;
};

// The places where `md` may be cut, in order, up to its first line break (after which the shown
// characters are no longer counted). Spans are tracked as the balance check reads them: escapes,
// code spans with their fences, "**", "*" and "~~" runs, and links to their "](<...>)" target.
std::vector<BandCut> band_cuts(const QString& md) {
  std::vector<BandCut> cuts;
  std::vector<int> open;  // 1 "*", 2 "**", 3 "~~", 4 "["
  qsizetype shown = 0;
  qsizetype i = 0;
  const qsizetype n = md.size();
  while (i < n) {
    const QChar c = md[i];
    if (c == u'\n' || c == u'\r') break;
    if (c == u'\\') {
      shown += 1;
      i += 2;
      continue;
    }
    if (c == u'`') {
      qsizetype run = 0;
      while (i + run < n && md[i + run] == u'`')
        ++run;
      const qsizetype body = i + run;
      qsizetype at = body;
      qsizetype close = -1;
      while (at < n) {
        const qsizetype next = md.indexOf(u'`', at);
        if (next < 0) break;
        qsizetype other = 0;
        while (next + other < n && md[next + other] == u'`')
          ++other;
        if (other == run) {
          close = next;
          break;
        }
        at = next + other;
      }
      if (close < 0) break;
      const QStringView code = QStringView(md).mid(body, close - body);
      if (code.contains(u'\n')) break;
      qsizetype length = code.size();
      // The reader drops one space on each side of a code span that has other characters.
      if (length >= 2 && code.front() == u' ' && code.back() == u' ' && !code.trimmed().isEmpty())
        length -= 2;
      shown += length;
      i = close + run;
      continue;
    }
    if (c == u']' && QStringView(md).mid(i, 3) == u"](<") {
      const qsizetype end = md.indexOf(QStringLiteral(">)"), i + 3);
      if (end < 0 || open.empty() || open.back() != 4) break;
      open.pop_back();
      i = end + 2;
      continue;
    }
    if (c == u'*' || c == u'~') {
      qsizetype run = 0;
      while (i + run < n && md[i + run] == c)
        ++run;
      i += run;
      if (c == u'~') {
        for (; run >= 2; run -= 2) {
          if (!open.empty() && open.back() == 3)
            open.pop_back();
          else
            open.push_back(3);
        }
        if (run != 0) break;
        continue;
      }
      while (run > 0 && !open.empty()) {
        if (open.back() == 1) {
          open.pop_back();
          run -= 1;
        } else if (open.back() == 2 && run >= 2) {
          open.pop_back();
          run -= 2;
        } else {
          break;
        }
      }
      if (run % 2 != 0) open.push_back(1);
      for (; run >= 2; run -= 2)
        open.push_back(2);
      continue;
    }
    if (c == u'[') {
      open.push_back(4);
      ++i;
      continue;
    }
    if (open.empty() && i > 0 && md[i - 1] == u' ' && c.isLetter()) cuts.push_back({shown, i});
    shown += 1;
    ++i;
  }
  return cuts;
}

// Whether the laid-out text `shown` has the source's characters around `cut` (the space before it
// and the word after it) where the count of shown characters put them: a check on the count.
bool cut_agrees(const QString& shown, const QString& md, const BandCut& cut) {
  constexpr qsizetype window = 8;
  if (cut.shown < 1 || cut.shown >= shown.size()) return false;
  const QStringView source = QStringView(md).mid(cut.source - 1, window);
  const QStringView laid = QStringView(shown).mid(cut.shown - 1, source.size());
  return source == laid;
}

}  // namespace

void RichTextBands::classBegin() {
  making_ = true;
  shown_as_plain_ = true;
}

void RichTextBands::componentComplete() {
  making_ = false;
  const auto* part = part_.metaType() == QMetaType::fromType<MessagePart>()
                         ? static_cast<const MessagePart*>(part_.constData())
                         : nullptr;
  text_ = part != nullptr ? part->rich_text : given_text_;
  // Without a text the elements stay plain and empty: a rich one would make a document for
  // nothing.
  if (text_.isEmpty()) return;
  Q_EMIT text_changed();
  update_bands();
}

QFont RichTextBands::face() const {
  QFont font = pane_face(pixel_size_);
  if (bold_) font.setBold(true);
  return font;
}

void RichTextBands::set_text(const QString& text) {
  if (text == given_text_) return;
  given_text_ = text;
  if (!making_) show_text();
}

void RichTextBands::set_part(const QVariant& part) {
  if (part == part_) return;
  part_ = part;
  Q_EMIT part_changed();
  if (!making_) show_text();
}

void RichTextBands::set_bold(bool bold) {
  if (bold == bold_) return;
  bold_ = bold;
  Q_EMIT bold_changed();
  if (!making_) update_bands();
}

void RichTextBands::show_text() {
  const auto* part = part_.metaType() == QMetaType::fromType<MessagePart>()
                         ? static_cast<const MessagePart*>(part_.constData())
                         : nullptr;
  const QString& shown = part != nullptr ? part->rich_text : given_text_;
  if (shown == text_) return;
  text_ = shown;
  Q_EMIT text_changed();
  update_bands();
}

void RichTextBands::set_pixel_size(double pixel_size) {
  if (pixel_size == pixel_size_) return;
  pixel_size_ = pixel_size;
  Q_EMIT pixel_size_changed();
  if (!making_) update_bands();
}

void RichTextBands::set_width(double width) {
  if (width == width_) return;
  width_ = width;
  Q_EMIT width_changed();
  if (!making_) update_bands();
}

void RichTextBands::publish(bool bare) {
  // What an element draws: the rich text, or the shown characters of a text without markup.
  const auto drawn = [bare](const QString& rich) { return bare ? shown_plain(rich) : rich; };
  if (bare != shown_as_plain_) {
    // The elements' texts go before their format changes: a shown text read as Markdown, even
    // for one layout, takes its bare marks for markup (an escaped "\<img>" is shown as "<img>"),
    // and Markdown read as plain text shows its escapes.
    if (!first_.isEmpty()) {
      first_.clear();
      Q_EMIT first_changed();
    }
    if (!middle_.isEmpty()) {
      middle_.clear();
      Q_EMIT middle_changed();
    }
    if (!last_shown_.isEmpty()) {
      last_shown_.clear();
      Q_EMIT last_changed();
    }
    shown_as_plain_ = bare;
    Q_EMIT shown_as_plain_changed();
  }
  // A finished band's plain text, made once.
  const auto plain_of = [this](std::size_t i) -> const QString& {
    FinishedBand& band = finished_[i];
    if (!band.plain_made) {
      const QString lead = i == 0 ? QString() : finished_[i - 1].text.mid(finished_[i - 1].lead_at);
      band.plain_shown = shown_plain(lead + band.text);
      band.plain_made = true;
    }
    return band.plain_shown;
  };
  QString first = finished_.empty() ? drawn(text_) : bare ? plain_of(0) : finished_.front().text;
  // Where band `i` ends: the next band's top, the last band's for the last finished one.
  const auto bottom_of = [this](std::size_t i) {
    return i + 1 < finished_.size() ? finished_[i + 1].y : tail_y_;
  };
  const double first_bottom = finished_.empty() ? -1 : bottom_of(0);
  QVariantList middle;
  middle.reserve(qsizetype(finished_.size()));
  for (std::size_t i = 1; i < finished_.size(); ++i) {
    FinishedBand& band = finished_[i];
    const double bottom = bottom_of(i);
    if (!band.middle_entry.isValid() || band.middle_bottom != bottom || band.middle_bare != bare) {
      const FinishedBand& before = finished_[i - 1];
      const QString lead = before.text.mid(before.lead_at);
      band.middle_entry =
          QVariantMap{{QStringLiteral("text"), band.text},
                      {QStringLiteral("y"), band.y},
                      {QStringLiteral("bottom"), bottom},
                      {QStringLiteral("lead"), lead},
                      {QStringLiteral("lead_y"), before.lead_y},
                      {QStringLiteral("shown"), bare ? plain_of(i) : lead + band.text}};
      band.middle_bottom = bottom;
      band.middle_bare = bare;
    }
    middle.push_back(band.middle_entry);
  }
  QString last = finished_.empty() ? QString() : text_.mid(finished_prefix_.size());
  const double last_y = finished_.empty() ? 0 : tail_y_;
  QString last_lead =
      finished_.empty() ? QString() : finished_.back().text.mid(finished_.back().lead_at);
  const double last_lead_y = finished_.empty() ? 0 : finished_.back().lead_y;
  if (first != first_) {
    if (!bare) wait_for_page_size(first_element_);
    first_ = std::move(first);
    Q_EMIT first_changed();
  }
  if (first_bottom != first_bottom_) {
    first_bottom_ = first_bottom;
    Q_EMIT first_bottom_changed();
  }
  if (middle != middle_) {
    middle_ = std::move(middle);
    Q_EMIT middle_changed();
  }
  if (last_y != last_y_) {
    last_y_ = last_y;
    Q_EMIT last_y_changed();
  }
  QString shown = last.isEmpty() ? QString() : drawn(last_lead + last);
  if (last != last_ || last_lead != last_lead_ || last_lead_y != last_lead_y_ ||
      shown != last_shown_) {
    last_ = std::move(last);
    last_lead_ = std::move(last_lead);
    last_lead_y_ = last_lead_y;
    if (shown != last_shown_ && !bare) wait_for_page_size(last_element_);
    last_shown_ = std::move(shown);
    Q_EMIT last_changed();
  }
}

void RichTextBands::clear_plain_bands() {
  plain_finished_.clear();
  plain_prefix_ = 0;
  plain_guard_.clear();
  plain_recheck_ = 0;
  plain_pixel_size_ = pixel_size_;
  plain_width_ = width_;
}

void RichTextBands::update_plain_bands() {
  plain_shown_ = shown_plain(text_);
  const bool keeps = plain_pixel_size_ == pixel_size_ && plain_width_ == width_ &&
                     plain_shown_.size() > plain_guard_.size() &&
                     QStringView(plain_shown_).left(plain_guard_.size()) == plain_guard_;
  if (!keeps) clear_plain_bands();
  const QStringView tail = QStringView(plain_shown_).mid(plain_prefix_);
  if (width_ > 0 && pixel_size_ > 0 && tail.size() >= plain_recheck_) {
    // Laid out as the plain text element lays its text out: the same face, word wrap, width.
    const QString text = tail.toString();
    QTextLayout layout(text, face());
    QTextOption wrap;
    wrap.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(wrap);
    std::vector<qsizetype> starts;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
      line.setLineWidth(width_);
      starts.push_back(line.textStart());
    }
    layout.endLayout();
    const int lines = int(starts.size());
    qsizetype cut_at = 0;
    int cut_line = 0;
    // A band ends at a line's start once the word after it is whole (up to its space): had it
    // been shorter, it might have fitted on the line before.
    for (int line = band_lines; line + band_lines <= lines; line += band_lines) {
      const qsizetype start = starts[std::size_t(line)];
      const qsizetype word_end = text.indexOf(u' ', start);
      if (word_end < 0) break;
      plain_finished_.push_back(text.mid(cut_at, start - cut_at));
      cut_at = start;
      cut_line = line;
      plain_guard_ = plain_shown_.left(plain_prefix_ + word_end + 1);
    }
    plain_prefix_ += cut_at;
    const int left = std::max(lines - cut_line, 1);
    const double per_line = double(text.size() - cut_at) / left;
    const int lacking = std::max(2 * band_lines - left, 2);
    plain_recheck_ =
        text.size() - cut_at + std::max<qsizetype>(qsizetype(per_line * lacking / 2), 1);
  }
  QVariantList bands;
  bands.reserve(qsizetype(plain_finished_.size()) + 1);
  for (const QString& band : plain_finished_)
    bands.push_back(band);
  bands.push_back(plain_shown_.mid(plain_prefix_));
  if (bands != plain_bands_) {
    plain_bands_ = std::move(bands);
    Q_EMIT plain_bands_changed();
  }
}

bool RichTextBands::check_bare() {
  // In a bold face, one strong span of words draws as its words in plain text.
  if (bold_ && one_strong_span(text_)) {
    bare_text_.clear();
    return true;
  }
  // A text without markup ends on no open escape, so what is added after it is looked at alone.
  const bool grows = !bare_text_.isEmpty() && text_.size() >= bare_text_.size() &&
                     QStringView(text_).left(bare_text_.size()) == bare_text_;
  const bool bare = grows ? without_markup_from(text_, bare_text_.size()) : without_markup(text_);
  if (bare)
    bare_text_ = text_;
  else
    bare_text_.clear();
  return bare;
}

void RichTextBands::update_bands() {
  // A text without markup is drawn as plain text, in the same bands.
  const bool bare = check_bare();
  const bool plain = escape_dense(text_);
  if (plain != plain_) {
    plain_ = plain;
    Q_EMIT plain_changed();
  }
  if (plain_) {
    // The rich bands stay empty: the plain bands show the text.
    const QString rich = text_;
    text_.clear();
    finished_.clear();
    finished_prefix_.clear();
    finished_guard_.clear();
    tail_y_ = 0;
    recheck_length_ = 0;
    publish();
    text_ = rich;
    update_plain_bands();
    return;
  }
  if (!plain_bands_.isEmpty()) {
    plain_bands_.clear();
    plain_shown_.clear();
    clear_plain_bands();
    Q_EMIT plain_bands_changed();
  }
  if (text_.size() < split_length || !(width_ > 0) || !(pixel_size_ > 0)) {
    finished_.clear();
    finished_prefix_.clear();
    finished_guard_.clear();
    tail_y_ = 0;
    recheck_length_ = 0;
    publish(bare);
    return;
  }
  // The finished bands hold while the text still starts with them and the size and width hold:
  // a streamed answer only adds to its end, and lines before the last do not change then.
  // The word after the last cut must hold too, up to its space: had it been shorter, it might
  // have fitted on the line before.
  const bool keeps = finished_pixel_size_ == pixel_size_ && finished_width_ == width_ &&
                     text_.size() > finished_guard_.size() &&
                     QStringView(text_).left(finished_guard_.size()) == finished_guard_;
  if (!keeps) {
    finished_.clear();
    finished_prefix_.clear();
    finished_guard_.clear();
    tail_y_ = 0;
    recheck_length_ = 0;
    finished_pixel_size_ = pixel_size_;
    finished_width_ = width_;
  }
  // The last band draws itself whatever its length; it is laid out here only when it may have
  // grown long enough to cut.
  if (text_.size() - finished_prefix_.size() >= recheck_length_) cut_last_band(bare);
  publish(bare);
}

void RichTextBands::cut_last_band(bool bare) {
  const QString tail = text_.mid(finished_prefix_.size());
  ClosedDocument document;
  std::optional<QTextLayout> plain_layout;
  QString shown;
  const QTextLayout* layout = nullptr;
  if (bare) {
    shown = shown_plain(tail);
  }
  if (bare && !shown.contains(u'\n') && !shown.contains(QChar::LineSeparator)) {
    // A text without markup is drawn as plain text: laid out here as its plain element lays it
    // out (its face, word wrap, width and line heights), without the reader and the document.
    plain_layout.emplace(shown, face());
    QTextOption wrap;
    wrap.setWrapMode(QTextOption::WordWrap);
    plain_layout->setTextOption(wrap);
    plain_layout->beginLayout();
    double y = 0;
    for (QTextLine line = plain_layout->createLine(); line.isValid();
         line = plain_layout->createLine()) {
      line.setLineWidth(width_);
      line.setLeadingIncluded(true);
      line.setPosition(QPointF(0, y));
      y += line.height();
    }
    plain_layout->endLayout();
    layout = &*plain_layout;
  } else {
    // Imported before it has a width, the document is laid out once, not after every chunk.
    prepare_rich_document(document, tail, face());
    // Wrapped at words only, as the text element wraps: the document's own default breaks a
    // word too long for a line, which the element shows whole on a line wider than the text.
    QTextOption wrap = document.defaultTextOption();
    wrap.setWrapMode(QTextOption::WordWrap);
    document.setDefaultTextOption(wrap);
    document.setTextWidth(width_);
    // Asking for the size lays the document out (its lines are made on demand).
    document.size();
    const QTextBlock block = document.firstBlock();
    layout = document.blockCount() == 1 ? block.layout() : nullptr;
    shown = block.text();
  }
  const int lines = layout != nullptr ? layout->lineCount() : 0;
  if (lines == 0) {
    recheck_length_ = tail.size() + 1;
    return;
  }
  qsizetype cut_at = 0;  // in `tail`, where the last band found so far ends
  int cut_line = 0;
  if (lines >= band_lines + last_band_lines) {
    const std::vector<BandCut> cuts = band_cuts(tail);
    const double tail_top = tail_y_;
    const double first_line = layout->lineAt(0).y();
    // A line wider than the text (one word too long for it) is laid out otherwise by the text
    // element than here, so no finished band holds one: the cuts stop before it.
    int overflow = lines;
    for (int i = 0; i < lines; ++i) {
      if (layout->lineAt(i).naturalTextWidth() > width_ + 0.01) {
        overflow = i;
        break;
      }
    }
    // The cut before line `at` (where the source's word starts), if a band may start there.
    const auto cut_before = [&](int at) -> const BandCut* {
      const qsizetype start = layout->lineAt(at).textStart();
      const auto found =
          std::lower_bound(cuts.begin(), cuts.end(), start,
                           [](const BandCut& cut, qsizetype shown) { return cut.shown < shown; });
      if (found == cuts.end() || found->shown != start || tail.indexOf(u' ', found->source) < 0 ||
          !cut_agrees(shown, tail, *found))
        return nullptr;
      return &*found;
    };
    int line = band_lines;
    while (line + last_band_lines <= lines && line <= overflow) {
      const BandCut* found = cut_before(line);
      if (found == nullptr) {
        ++line;
        continue;
      }
      const qsizetype word_end = tail.indexOf(u' ', found->source);
      // The band's last line that may start a band: the band after it draws from there.
      qsizetype lead_source = cut_at;
      int lead_line = cut_line;
      for (int back = line - 1; back > cut_line; --back) {
        if (const BandCut* lead = cut_before(back)) {
          lead_source = lead->source;
          lead_line = back;
          break;
        }
      }
      finished_.push_back({tail.mid(cut_at, found->source - cut_at), tail_y_, lead_source - cut_at,
                           tail_top + (layout->lineAt(lead_line).y() - first_line)});
      finished_prefix_ += finished_.back().text;
      finished_guard_ = text_.left(finished_prefix_.size() + word_end + 1 - found->source);
      cut_at = found->source;
      cut_line = line;
      tail_y_ = tail_top + (layout->lineAt(line).y() - first_line);
      line += band_lines;
    }
  }
  // Look again once the last band has grown to about the lines a cut needs (else a line later):
  // a look lays the band out whole, and one after every chunk streamed in would lay out most of
  // them twice. A look that comes early finds a line lacking and looks again a line later; one
  // that comes late only leaves a line more in the last band for a chunk. The characters a line
  // takes are counted over the whole lines laid out (the last line is still filling; counted
  // over it too, a band cut down to one line would look again after every chunk or two).
  const int left = lines - cut_line;
  const qsizetype band_length = tail.size() - cut_at;
  const qsizetype last_start = layout->lineAt(lines - 1).textStart();
  const qsizetype shown_length = shown.size();
  const double per_line =
      lines >= 2 && last_start > 0 && shown_length > 0
          ? double(tail.size()) * double(last_start) / double(shown_length) / double(lines - 1)
          : double(band_length) / left;
  // A cut needs the first word of the line after it whole, up to its space: a third of a line
  // more than the lines.
  const auto wanted = qsizetype(per_line * (band_lines + last_band_lines - 1) + per_line / 3);
  recheck_length_ =
      band_length < wanted ? wanted : band_length + std::max<qsizetype>(qsizetype(per_line), 1);
}

namespace {

enum PlainBandRole {
  band_text_role = Qt::UserRole + 1,
  band_top_role,
  band_height_role,
  exact_role
};

// How far past the characters a band still wants a piece of a paragraph is laid out: the line
// that holds its last character is then whole (a cut line is never kept).
constexpr qsizetype band_slack = 512;

}  // namespace

PlainTextBands::PlainTextBands(QObject* parent) : QAbstractListModel(parent) {}
PlainTextBands::~PlainTextBands() = default;

void PlainTextBands::set_text(const QString& text) {
  if (text == text_) return;
  text_ = text;
  restart();
  Q_EMIT text_changed();
}

void PlainTextBands::set_width(double width) {
  if (width == width_) return;
  width_ = width;
  restart();
  Q_EMIT width_changed();
}

void PlainTextBands::set_pixel_size(double size) {
  if (size == pixel_size_) return;
  pixel_size_ = size;
  restart();
  Q_EMIT pixel_size_changed();
}

void PlainTextBands::set_bands(std::vector<Band> bands) {
  double top = 0;
  for (Band& band : bands) {
    band.top = top;
    top += band.height;
  }
  beginResetModel();
  bands_ = std::move(bands);
  endResetModel();
}

void PlainTextBands::restart() {
  const bool was_staging = staging();
  cut_bands_.clear();
  cut_ = -1;
  std::vector<Band> shown;
  mark_ = text_.isRightToLeft() ? QChar(0x200F) : QChar(0x200E);
  if (!text_.isEmpty() && width_ > 0) {
    const qsizetype size = text_.size();
    qsizetype start = 0;
    if (size > tail_chars + band_chars) {
      // The end from the line after a line break not far above its last `tail_chars`, else
      // from a place where a line may break: the lines above it are not known yet.
      const qsizetype target = size - tail_chars;
      const qsizetype line_break = text_.lastIndexOf(QLatin1Char('\n'), target);
      if (line_break >= 0 && line_break >= size - 2 * tail_chars) {
        start = line_break + 1;
      } else {
        const qsizetype around = std::max<qsizetype>(0, target - band_slack);
        QTextBoundaryFinder breaks(QTextBoundaryFinder::Line,
                                   QStringView(text_).sliced(around, 2 * band_slack).toString());
        breaks.setPosition(target - around);
        if (!breaks.isAtBoundary()) breaks.toPreviousBoundary();
        start = breaks.position() > 0 ? around + breaks.position() : target;
        if (text_[start].isLowSurrogate()) --start;
      }
      const double lines = std::ceil(double(start) * 7 / std::max(width_, 40.0));
      shown.push_back({.height = lines * 18, .exact = true});
      cut_ = 0;
    }
    QString tail = text_.sliced(start);
    if (start > 0 && tail.isRightToLeft() != (mark_ == QChar(0x200F))) tail.prepend(mark_);
    shown.push_back({.text = std::move(tail)});
  }
  set_bands(std::move(shown));
  if (was_staging != staging()) Q_EMIT staging_changed();
}

PlainTextBands::Band PlainTextBands::cut_band(qsizetype from) {
  const QFont face = pane_face(pixel_size_);
  const Qt::LayoutDirection direction = mark_ == QChar(0x200F) ? Qt::RightToLeft : Qt::LeftToRight;
  const qsizetype size = text_.size();
  Band band;
  band.exact = true;
  qsizetype pos = from;
  qsizetype end = from;
  while (pos < size && pos - from < band_chars) {
    qsizetype paragraph_end = text_.indexOf(QLatin1Char('\n'), pos);
    if (paragraph_end < 0) paragraph_end = size;
    qsizetype wanted = band_chars - (pos - from) + band_slack;
    if (paragraph_end - pos <= wanted) {
      for (const LaidLine& line :
           lay_out_lines(text_.sliced(pos, paragraph_end - pos), face, width_, direction))
        band.height += line.height;
      end = paragraph_end;
      pos = paragraph_end + 1;
      continue;
    }
    // A long paragraph is cut at the start of a line that a layout of its start holds whole:
    // every line but the last one laid out.
    for (;;) {
      const qsizetype piece_end = std::min(paragraph_end, pos + wanted);
      const std::vector<LaidLine> lines =
          lay_out_lines(text_.sliced(pos, piece_end - pos), face, width_, direction);
      if (piece_end == paragraph_end) {
        for (const LaidLine& line : lines)
          band.height += line.height;
        end = paragraph_end;
        pos = paragraph_end + 1;
        break;
      }
      if (lines.size() < 2) {
        wanted *= 2;
        continue;
      }
      for (std::size_t i = 0; i + 1 < lines.size(); ++i)
        band.height += lines[i].height;
      pos += lines[lines.size() - 2].end;
      end = pos;
      break;
    }
    if (end == pos) break;
  }
  if (pos == size && end == size - 1) {
    // A text that ends with a line break ends with an empty line.
    for (const LaidLine& line : lay_out_lines(QString(), face, width_, direction))
      band.height += line.height;
    end = size;
  }
  band.text = text_.sliced(from, end - from);
  if (band.text.isRightToLeft() != (direction == Qt::RightToLeft)) band.text.prepend(mark_);
  cut_ = std::min(pos, size);
  return band;
}

void PlainTextBands::advance() {
  if (!staging()) return;
  if (cut_ < text_.size()) {
    // The bands shown are made again once they are in place: that frame cuts nothing.
    const qsizetype step_end = cut_ + step_chars;
    while (cut_ < text_.size() && cut_ < step_end)
      cut_bands_.push_back(cut_band(cut_));
    return;
  }
  cut_ = -1;
  // The exact bands come above the ones shown before those go: a reset would empty the message
  // for a moment, and a view at its end would then make the bands at its top.
  std::vector<Band> cut = std::move(cut_bands_);
  cut_bands_.clear();
  double top = 0;
  for (Band& band : cut) {
    band.top = top;
    top += band.height;
  }
  const int shown = int(bands_.size());
  if (!cut.empty()) {
    beginInsertRows({}, 0, int(cut.size()) - 1);
    bands_.insert(bands_.begin(), std::make_move_iterator(cut.begin()),
                  std::make_move_iterator(cut.end()));
    endInsertRows();
  }
  if (shown > 0) {
    const int first = int(bands_.size()) - shown;
    beginRemoveRows({}, first, int(bands_.size()) - 1);
    bands_.erase(bands_.begin() + first, bands_.end());
    endRemoveRows();
  }
  Q_EMIT staging_changed();
}

int PlainTextBands::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : int(bands_.size());
}

QVariant PlainTextBands::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= int(bands_.size())) return {};
  const Band& band = bands_[std::size_t(index.row())];
  switch (role) {
    case band_text_role:
      return band.text;
    case band_top_role:
      return band.top;
    case band_height_role:
      return band.height;
    case exact_role:
      return band.exact;
    default:
      return {};
  }
}

QHash<int, QByteArray> PlainTextBands::roleNames() const {
  return {{band_text_role, "band_text"},
          {band_top_role, "band_top"},
          {band_height_role, "band_height"},
          {exact_role, "exact"}};
}

}  // namespace pane_ui
