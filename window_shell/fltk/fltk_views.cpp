#include "window_shell/fltk/fltk_views.h"

#include <FL/Fl.H>
#include <FL/Fl_Return_Button.H>
#include <FL/fl_draw.H>
#include <FL/x.H>
#include <X11/Xatom.h>

#include <algorithm>
#include <memory>

#include "window_shell/fltk/fltk_window_manager.h"
#include "window_shell/picture.h"

namespace window_shell::fltk {
namespace {

Fl_Color palette_colour(int index) {
  const Rgb& c = palette_rgb[static_cast<std::size_t>(std::clamp(index, 0, 15))];
  return fl_rgb_color(c.red, c.green, c.blue);
}

// One style per palette index, named 'A' + index in the style buffer.
std::vector<Fl_Text_Display::Style_Table_Entry> make_styles() {
  std::vector<Fl_Text_Display::Style_Table_Entry> styles;
  for (int i = 0; i < 16; ++i) styles.push_back({palette_colour(i), text_font, text_size, 0});
  return styles;
}

const std::vector<Fl_Text_Display::Style_Table_Entry>& style_table() {
  static const auto table = make_styles();
  return table;
}

Fl_Color caption_colour(bool front) { return front ? fl_rgb_color(0, 0, 128) : FL_DARK3; }

// A dialog's button: Return presses it while it has the keyboard focus, as Space does,
// so that Tab to another button and Return answers with that one. The default button
// takes Return (as an Fl_Return_Button does) when the focus is on none of them. The
// Return-key arrow marks the button that Return presses now: it moves with the focus.
class DialogButton : public Fl_Return_Button {
 public:
  DialogButton(int x, int y, int w, int h, const char* label, bool is_default)
      : Fl_Return_Button(x, y, w, h, label), is_default_(is_default) {}

  int handle(int event) override {
    if (event == FL_KEYBOARD && Fl::focus() == this &&
        (Fl::event_key() == FL_Enter || Fl::event_key() == FL_KP_Enter)) {
      simulate_key_action();
      do_callback();
      return 1;
    }
    // Where the arrow goes depends on the focus: every button of the dialog is drawn
    // again when it moves.
    if (event == FL_FOCUS || event == FL_UNFOCUS) {
      for (int i = 0; i < parent()->children(); ++i)
        if (dynamic_cast<DialogButton*>(parent()->child(i)) != nullptr)
          parent()->child(i)->redraw();
    }
    return is_default_ ? Fl_Return_Button::handle(event) : Fl_Button::handle(event);
  }

 protected:
  void draw() override {
    if (presses_return())
      Fl_Return_Button::draw();
    else
      Fl_Button::draw();
  }

 private:
  bool presses_return() const {
    const Fl_Widget* focus = Fl::focus();
    if (focus == this) return true;
    const bool focus_on_button = focus != nullptr && focus->parent() == parent() &&
                                 dynamic_cast<const DialogButton*>(focus) != nullptr;
    return is_default_ && !focus_on_button;
  }

  bool is_default_;
};

}  // namespace

std::string as_label(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '@' || c == '&') out.push_back(c);
    out.push_back(c == '\r' ? '\n' : c);
  }
  return out;
}

void PictureView::set_picture(int width, int height, const std::vector<unsigned char>& pixels) {
  width_ = width;
  height_ = height;
  pixels_ = pixels;
  redraw();
}

void PictureView::draw() {
  if (width_ <= 0 || height_ <= 0 || pixels_.empty()) {
    fl_rectf(x(), y(), w(), h(), palette_colour(background_));
    return;
  }
  // The picture fills the view. It was drawn at the size the program last asked the
  // window for, so after a resize it is scaled until the program draws again. Each
  // pixel of the view covers a cell of the picture and shows the first colour in it
  // that is not the background, so thin lines and small text survive shrinking.
  const int view_w = w(), view_h = h();
  const auto cells = [](int view, int picture, std::vector<int>& first) {
    first.resize(static_cast<std::size_t>(view) + 1);
    for (int i = 0; i <= view; ++i)
      first[static_cast<std::size_t>(i)] =
          static_cast<int>(static_cast<long long>(i) * picture / view);
  };
  cells(view_w, width_, columns_);
  cells(view_h, height_, rows_);
  const auto background = static_cast<unsigned char>(background_ & 15);
  rgb_.resize(static_cast<std::size_t>(view_w) * static_cast<std::size_t>(view_h) * 3);
  std::size_t out = 0;
  for (int row = 0; row < view_h; ++row) {
    const int top = rows_[static_cast<std::size_t>(row)];
    const int bottom = std::max(rows_[static_cast<std::size_t>(row) + 1], top + 1);
    for (int col = 0; col < view_w; ++col) {
      const int left = columns_[static_cast<std::size_t>(col)];
      const int right = std::max(columns_[static_cast<std::size_t>(col) + 1], left + 1);
      unsigned char shown = background;
      for (int py = top; py < bottom && shown == background; ++py) {
        const unsigned char* line =
            &pixels_[static_cast<std::size_t>(py) * static_cast<std::size_t>(width_)];
        for (int px = left; px < right; ++px)
          if ((line[px] & 15u) != background) {
            shown = line[px] & 15u;
            break;
          }
      }
      const Rgb& c = palette_rgb[shown];
      rgb_[out++] = c.red;
      rgb_[out++] = c.green;
      rgb_[out++] = c.blue;
    }
  }
  fl_draw_image(rgb_.data(), x(), y(), view_w, view_h, 3);
}

ChildView::ChildView(const Geometry& g, int unit, ChildHandler handler)
    : Fl_Double_Window(g.x, g.y, std::max(g.w, 1), std::max(g.h, 1)),
      unit_(unit),
      handler_(std::move(handler)) {
  box(FL_UP_BOX);
  caption_bar_ = new Fl_Box(0, 0, 1, caption_height);
  caption_bar_->box(FL_FLAT_BOX);
  caption_bar_->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE | FL_ALIGN_CLIP);
  caption_bar_->labelcolor(FL_WHITE);
  caption_bar_->labelfont(FL_HELVETICA_BOLD);
  caption_bar_->labelsize(12);
  const auto button = [](const char* label, const char* tip, ChildAction action) {
    auto* b = new Fl_Button(0, 0, caption_height - 4, caption_height - 4, label);
    b->labelsize(10);
    b->tooltip(tip);
    b->clear_visible_focus();
    b->callback(
        [](Fl_Widget* w, void* data) {
          auto* view = static_cast<ChildView*>(w->parent());
          view->handler_(view->unit_,
                         static_cast<ChildAction>(reinterpret_cast<std::intptr_t>(data)));
        },
        reinterpret_cast<void*>(static_cast<std::intptr_t>(action)));
    return b;
  };
  minimise_ = button("@-22>", "Minimise", ChildAction::minimise);
  maximise_ = button("@-28>", "Maximise", ChildAction::maximise);
  restore_ = button("@-3square", "Restore", ChildAction::restore);
  buffer_ = new Fl_Text_Buffer();
  styles_ = new Fl_Text_Buffer();
  text_ = new Fl_Text_Display(0, caption_height, 1, 1);
  text_->buffer(buffer_);
  const auto& table = style_table();
  text_->highlight_data(styles_, table.data(), static_cast<int>(table.size()), 'A', nullptr,
                        nullptr);
  text_->textfont(text_font);
  text_->textsize(text_size);
  text_->box(FL_FLAT_BOX);
  text_->scrollbar_width(14);
  picture_ = new PictureView(0, caption_height, 1, 1);
  picture_->hide();
  end();
  resizable(nullptr);
  set_background(0);
  set_highlight(false);
  layout();
}

ChildView::~ChildView() {
  // The display must let go of its buffers before they are deleted.
  text_->highlight_data(nullptr, nullptr, 0, 'A', nullptr, nullptr);
  text_->buffer(nullptr);
  delete buffer_;
  delete styles_;
}

int ChildView::handle(int event) {
  if (event != FL_PUSH) return Fl_Double_Window::handle(event);
  Fl_Double_Window::handle(event);  // the caption buttons and the scroll bars first
  handler_(unit_, ChildAction::activate);
  // The click ends here: handed on, it would reach the window behind this one (the
  // frame offers it to every child under the mouse) and bring that one forward.
  return 1;
}

void ChildView::resize(int x, int y, int w, int h) {
  // A console that showed its last line keeps showing it at its new size. A click in
  // the text moved the insert position, so the view goes back to the end first.
  int px = 0, py = 0;
  const int last_line = std::max(buffer_->length() - 1, 0);
  const bool at_end = text_->visible() && text_->position_to_xy(last_line, &px, &py) != 0;
  Fl_Double_Window::resize(x, y, w, h);
  layout();
  if (at_end) {
    text_->insert_position(buffer_->length());
    text_->show_insert_position();
  }
}

void ChildView::layout() {
  const int button_w = caption_height - 4;
  const int buttons_left = w() - edge - 3 * (button_w + 2);
  caption_bar_->resize(edge, edge, std::max(w() - 2 * edge, 1), caption_height);
  minimise_->position(buttons_left, edge + 2);
  maximise_->position(buttons_left + button_w + 2, edge + 2);
  restore_->position(buttons_left + 2 * (button_w + 2), edge + 2);
  const int content_y = edge + caption_height;
  const int content_w = std::max(w() - 2 * edge, 1);
  const int content_h = std::max(h() - content_y - edge, 1);
  text_->resize(edge, content_y, content_w, content_h);
  picture_->resize(edge, content_y, content_w, content_h);
}

void ChildView::set_caption(std::string_view caption) {
  if (caption_ == caption) return;
  caption_ = std::string(caption);
  caption_bar_->copy_label(as_label(std::string(" ").append(caption)).c_str());
  redraw_caption();
}

void ChildView::set_background(int index) {
  text_->color(palette_colour(index));
  text_->redraw();
  picture_->set_background(index);
}

void ChildView::set_highlight(bool front) {
  if (caption_bar_->color() == caption_colour(front)) return;
  caption_bar_->color(caption_colour(front));
  redraw_caption();
}

// The caption bar lies under its buttons: drawn alone it would paint over them.
void ChildView::redraw_caption() {
  caption_bar_->redraw();
  minimise_->redraw();
  maximise_->redraw();
  restore_->redraw();
}

void ChildView::show_picture(bool picture) {
  if (picture == picture_->visible()) return;
  if (picture) {
    text_->hide();
    picture_->show();
  } else {
    picture_->hide();
    text_->show();
  }
  redraw();
}

void ChildView::clear_text() {
  buffer_->text("");
  styles_->text("");
  line_count_ = 0;
}

void ChildView::append_lines(const std::deque<std::pair<int, std::string>>& lines,
                             std::size_t keep) {
  if (lines.empty()) return;
  std::string text, style;
  for (const auto& [colour, line] : lines) {
    text += line;
    text += '\n';
    style.append(line.size() + 1, static_cast<char>('A' + std::clamp(colour, 0, 15)));
  }
  buffer_->append(text.c_str());
  styles_->append(style.c_str());
  line_count_ += lines.size();
  // Old lines scroll out, as on a screen; cut in batches so a long run stays cheap.
  if (line_count_ > keep + keep / 10) {
    const int cut = buffer_->skip_lines(0, static_cast<int>(line_count_ - keep));
    buffer_->remove(0, cut);
    styles_->remove(0, cut);
    line_count_ = keep;
  }
  text_->insert_position(buffer_->length());
  text_->show_insert_position();
}

void ChildView::raise() {
  if (parent() != nullptr) parent()->as_group()->add(this);  // last child draws on top
  if (shown()) XRaiseWindow(fl_display, fl_xid(this));
}

FrameView::FrameView(const Geometry& g, std::string_view title, std::function<void()> on_resize)
    : Fl_Double_Window(g.x, g.y, g.w, g.h), on_resize_(std::move(on_resize)), title_(title) {
  label(title_.c_str());
  color(FL_DARK2);
  menu_ = new Fl_Menu_Bar(0, 0, g.w, menu_height);
  status_ = new Fl_Box(0, g.h - status_height, g.w, status_height);
  status_->box(FL_THIN_DOWN_BOX);
  status_->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE | FL_ALIGN_CLIP);
  status_->labelsize(13);
  end();
  resizable(nullptr);
  size_range(min_width, min_height);
}

void FrameView::resize(int x, int y, int w, int h) {
  Fl_Double_Window::resize(x, y, w, h);
  menu_->resize(0, 0, w, menu_height);
  status_->resize(0, h - status_height, w, status_height);
  if (on_resize_) on_resize_();
}

void FrameView::place(int x, int y, int w, int h) {
  resize(x, y, w, h);
  // FLTK pins a window that the program resizes to that size unless it has a
  // resizable widget; the frame lays out its children itself, so it restores the range.
  size_range(min_width, min_height);
}

void FrameView::set_status(std::string_view text) {
  status_->copy_label(as_label(std::string(" ").append(text)).c_str());
  status_->redraw();
}

Geometry FrameView::client() const {
  return {0, menu_height, w(), std::max(h() - menu_height - status_height, 1)};
}

Fl_Window* open_dialog(Fl_Window* frame, std::string_view title, const char* instance,
                       std::string_view message, const std::vector<std::string>& buttons,
                       int close_answer, std::function<void(int)> answered, bool modal) {
  const std::string text = as_label(message);
  fl_font(FL_HELVETICA, 14);
  // Long lines wrap at a width that fits any screen.
  constexpr int widest = 560;
  int text_w = 0, text_h = 0;
  fl_measure(text.c_str(), text_w, text_h);
  if (text_w > widest) {
    text_w = widest;
    fl_measure(text.c_str(), text_w, text_h);
  }
  constexpr int margin = 20, button_w = 90, button_h = 28;
  const int buttons_w = static_cast<int>(buttons.size()) * (button_w + 10) - 10;
  text_w += 8;  // slack, so the label does not wrap a line that was measured to fit
  const int w = std::max({text_w + 2 * margin, buttons_w + 2 * margin, 260});
  const int h = text_h + 3 * margin + button_h;

  struct Dialog : Fl_Window {
    Dialog(int w, int h) : Fl_Window(w, h) {}
    std::string title, message;
    std::vector<std::string> labels;
    std::function<void(int)> answered;
    int close_answer = -1;
    void answer(int index) {
      hide();
      auto done = std::move(answered);
      Fl::delete_widget(this);
      if (done) done(index);
    }
  };
  Fl_Group::current(nullptr);  // a top-level window, not a child of an open group
  auto* dialog = new Dialog(w, h);
  dialog->title = std::string(title);
  dialog->message = text;
  dialog->labels = buttons;
  dialog->answered = std::move(answered);
  dialog->close_answer = close_answer;
  dialog->label(dialog->title.c_str());
  auto* box = new Fl_Box(margin, margin, w - 2 * margin, text_h, dialog->message.c_str());
  box->labelsize(14);
  box->align(FL_ALIGN_LEFT | FL_ALIGN_TOP | FL_ALIGN_INSIDE | FL_ALIGN_WRAP);
  int x = (w - buttons_w) / 2;
  for (std::size_t i = 0; i < buttons.size(); ++i) {
    const char* label = dialog->labels[i].c_str();
    const int y = h - margin - button_h;
    auto* b = new DialogButton(x, y, button_w, button_h, label, /*is_default=*/i == 0);
    if (!dialog->labels[i].empty())
      b->shortcut(std::tolower(static_cast<unsigned char>(dialog->labels[i][0])));
    b->callback(
        [](Fl_Widget* w, void* data) {
          static_cast<Dialog*>(w->window())
              ->answer(static_cast<int>(reinterpret_cast<std::intptr_t>(data)));
        },
        reinterpret_cast<void*>(static_cast<std::intptr_t>(i)));
    x += button_w + 10;
  }
  dialog->end();
  dialog->callback([](Fl_Widget* w, void*) {
    auto* d = static_cast<Dialog*>(w);
    if (d->close_answer >= 0) d->answer(d->close_answer);  // Escape or the close box
  });
  place_over(dialog, frame);
  if (modal)
    dialog->set_modal();
  else
    dialog->set_non_modal();
  dialog->show();
  mark_as_dialog(dialog, frame, instance);
  return dialog;
}

bool open_display() {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return false;
  fl_open_display(display);
  return true;
}

void publish_status(Fl_Window* frame, std::string_view text) {
  if (frame == nullptr || !frame->shown()) return;
  static const Atom property = XInternAtom(fl_display, "_WINDOW_SHELL_STATUS", False);
  static const Atom utf8 = XInternAtom(fl_display, "UTF8_STRING", False);
  XChangeProperty(fl_display, fl_xid(frame), property, utf8, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(text.data()),
                  static_cast<int>(text.size()));
  XFlush(fl_display);
}

}  // namespace window_shell::fltk
