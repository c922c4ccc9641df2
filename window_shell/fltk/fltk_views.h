// The widgets of the graphical form: the frame with its menu and status bar, the
// child windows (console text or a picture) and the dialogs. They live on the window
// thread only; fltk_form.cpp feeds them from the frame's state.
#pragma once

#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Menu_Bar.H>
#include <FL/Fl_Text_Buffer.H>
#include <FL/Fl_Text_Display.H>
#include <FL/Fl_Window.H>

#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace window_shell::fltk {

inline constexpr int menu_height = 25;
inline constexpr int status_height = 22;
inline constexpr int caption_height = 20;
inline constexpr int edge = 2;
// The smallest frame the user can resize to.
inline constexpr int min_width = 320;
inline constexpr int min_height = 240;
// Width of a minimised child window: its caption bar alone.
inline constexpr int minimised_width = 180;
inline constexpr Fl_Font text_font = FL_COURIER;
inline constexpr Fl_Fontsize text_size = 14;

struct Geometry {
  int x = 0, y = 0, w = 0, h = 0;
};

// A label shows its text as it stands: FLTK reads '@' as a symbol and '&' in menus.
std::string as_label(std::string_view text);

// The picture of a child window: a copy of the last complete picture that
// fltk_form.cpp handed over, palette indexes row after row (none yet: the background).
class PictureView : public Fl_Widget {
 public:
  PictureView(int x, int y, int w, int h) : Fl_Widget(x, y, w, h) {}
  void draw() override;
  void set_picture(int width, int height, const std::vector<unsigned char>& pixels);
  void set_background(int index) { background_ = index; }

 private:
  int width_ = 0, height_ = 0, background_ = 0;
  std::vector<unsigned char> pixels_;
  std::vector<int> columns_, rows_;  // the first picture column and row of each view pixel
  std::vector<unsigned char> rgb_;
};

// What the user does to a child window, handed to the form.
enum class ChildAction { activate, minimise, maximise, restore };
using ChildHandler = std::function<void(int unit, ChildAction action)>;

class ChildView : public Fl_Double_Window {
 public:
  ChildView(const Geometry& g, int unit, ChildHandler handler);
  ~ChildView() override;
  int handle(int event) override;
  void resize(int x, int y, int w, int h) override;

  int unit() const { return unit_; }
  void set_caption(std::string_view caption);
  void set_background(int index);
  void set_highlight(bool front);
  void show_picture(bool picture);
  void clear_text();
  // Lines with their palette index; the view scrolls to the last, like a console.
  void append_lines(const std::deque<std::pair<int, std::string>>& lines, std::size_t keep);
  void set_picture(int width, int height, const std::vector<unsigned char>& pixels) {
    picture_->set_picture(width, height, pixels);
  }
  void raise();

 private:
  void layout();
  void redraw_caption();
  int unit_;
  ChildHandler handler_;
  std::string caption_;
  Fl_Box* caption_bar_;
  Fl_Button* minimise_;
  Fl_Button* maximise_;
  Fl_Button* restore_;
  Fl_Text_Buffer* buffer_;
  Fl_Text_Buffer* styles_;
  Fl_Text_Display* text_;
  PictureView* picture_;
  std::size_t line_count_ = 0;
};

class FrameView : public Fl_Double_Window {
 public:
  FrameView(const Geometry& g, std::string_view title, std::function<void()> on_resize);
  void resize(int x, int y, int w, int h) override;
  // A size and position that the program (not the window manager) gives the frame.
  void place(int x, int y, int w, int h);
  Fl_Menu_Bar* menu() { return menu_; }
  void set_status(std::string_view text);
  // The client area between menu and status bar, in frame coordinates.
  Geometry client() const;

 private:
  std::function<void()> on_resize_;
  std::string title_;
  Fl_Menu_Bar* menu_;
  Fl_Box* status_;
};

// A dialog of `frame` with a message and buttons, centred over the frame (see
// mark_as_dialog); `instance` names it among the program's windows. Return presses the
// button that has the keyboard focus, the first one (the default) when none has; that
// button, and no other, shows the Return-key arrow.
// `answered` gets the index of the button pressed; closing the dialog (or Escape)
// counts as `close_answer`, or is refused when that is negative. A modal dialog takes
// every event of the program's windows until it is answered; another stays above the
// frame and leaves the frame working.
Fl_Window* open_dialog(Fl_Window* frame, std::string_view title, const char* instance,
                       std::string_view message, const std::vector<std::string>& buttons,
                       int close_answer, std::function<void(int)> answered, bool modal);

// Connects FLTK to the X display named by DISPLAY; false when there is none to open.
bool open_display();

// The status bar's text on the frame's X window too (property _WINDOW_SHELL_STATUS),
// where a script watching the run can read it.
void publish_status(Fl_Window* frame, std::string_view text);

}  // namespace window_shell::fltk
