// The raster view's window: a QOpenGLWidget (compatibility profile, legacy OpenGL 1.1 and GLU)
// that shows a document view's layer in two dimensions by replaying a render plan.
//
// The plan decides everything (projection, sampling, colours, mask and hue, the selection
// outline); the widget uploads the plan's colours as one texture and draws it as one quad,
// which covers each planned point exactly as a point of the plan's size would, then the
// outline. Escape closes the view's frame.
//
// Over a height layer the view draws the lit surface of a surface mesh instead, as vertex
// arrays. The mouse goes to a navigator (selection, zoom, pan, rotation, light); moves without
// a button track the cell under the cursor for the Legend window.
//
// Threads: the widget lives on the user-interface thread. Repaint requests of other threads
// (the simulation's display refresh) reach it through the document views' ViewSink, which
// queues them onto the user-interface thread; a request made while one is queued is merged
// into it.
#pragma once

#include <QOpenGLWidget>
#include <cstdint>
#include <string>
#include <vector>

#include "app/jpeg_snapshot.h"
#include "forms/gl_view_state.h"
#include "forms/navigator.h"
#include "forms/render_plan.h"
#include "forms/surface_builder.h"

class CVornView;
class CSRaster;

class RasterGlView : public QOpenGLWidget {
  Q_OBJECT

 public:
  // Shows the document view's layer from the view's own record (a null view: nothing, from
  // a record of the widget's own). The document view must outlive the widget, unless it is
  // forgotten first.
  explicit RasterGlView(CVornView* view, QWidget* parent = nullptr);
  ~RasterGlView() override;

  CVornView* documentView() const { return m_view; }
  // The document view is going away (or gone): the widget draws nothing more, no request
  // finds it, and its mouse and size go to a record of its own.
  void forgetView();
  // The record the widget draws from and the navigator changes: the document view's own (its
  // own record without a document view).
  RasterViewState& viewState() { return *m_state; }
  const RenderPlan2D& plan() const { return m_plan; }
  const SurfaceMesh& surface() const { return m_surface; }
  const GlErrorState& glError() const { return m_error; }
  GlAnimation& animation() { return m_animation; }
  // Frames drawn since the widget was made.
  int paintCount() const { return m_paints; }

  // The widget of a document view; null when it has none. User-interface thread.
  static RasterGlView* forView(const CVornView* view);

  // Brings the plan up to date without drawing: the projection fields, the display and the
  // colours, as the next paint will draw them.
  void updatePlan();
  // What the JPEG writer reads of this view: its layer and value, its scale, zoom and pan,
  // the client area in device pixels (so the empty rectangle is the visible part), and the
  // mask and hue layers it draws with.
  JpegSource jpegSource();
  // SAVE JPEG and Save As: repaints first when a full redraw is pending, then writes.
  int writeJpeg(const JpegRect& rect, const std::string& path, int quality, double scale);

 Q_SIGNALS:
  // The cursor moved to another cell of a document's flat view (the Legend's cursor line).
  void cursorMoved();

 protected:
  void initializeGL() override;
  void resizeGL(int width, int height) override;
  void paintGL() override;
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;

 private:
  // No request finds the widget any more.
  void unregister();
  CSRaster* layer() const;
  RenderLayers resolveLayers();
  // The plan of the layer for the current client size (the caller holds the layer busy).
  void buildPlan(CSRaster& layer);
  void replay();
  void drawPoints();
  void drawSurface(const CSRaster& layer);
  void closeFrame();
  // The navigator sees the layer and the window's size; the position in device pixels.
  GlPoint navigate(const QMouseEvent& event);
  void apply(const NavEffect& effect);

  CVornView* m_view;
  RasterViewState m_ownState;  // the record while there is no document view
  RasterViewState* m_state;    // the document view's record, else m_ownState
  RenderPlan2D m_plan;
  GlErrorState m_error;
  GlAnimation m_animation;
  Navigator m_nav{*m_state, g_selectionStart, g_selectionEnd};
  // The surface drawn, compiled into m_surfaceList, and the one built for the next frame.
  SurfaceMesh m_surface, m_nextSurface;
  unsigned m_surfaceList = 0;
  void compileSurface();
  std::vector<int> m_firsts, m_counts;  // the surface's runs of primitives
  // OpenGL 1.4's glMultiDrawArrays when the driver has it.
  using MultiDrawArrays = void (*)(unsigned mode, const int* first, const int* count, int n);
  MultiDrawArrays m_multiDraw = nullptr;
  bool m_errorChecked = false;
  int m_paints = 0;
  // The mask, hue and height layers found by name, until the document table changes.
  uint64_t m_tableGeneration = ~uint64_t{0};
  std::string m_maskName, m_hueName, m_heightName;
  const CSRaster* m_mask = nullptr;
  const CSRaster* m_hue = nullptr;
  const CSRaster* m_height = nullptr;
  // The texture of the plan's colours and its size.
  unsigned m_texture = 0;
  int m_texWidth = 0, m_texHeight = 0;
  int m_maxTexture = 0;
};

// Makes the document views' repaint requests reach their widgets (idempotent). The widget's
// constructor calls it.
void install_raster_view_sink();

// The desktop port's JPEG writer (SAVE JPEG, and Save As with the visible part of the active
// view: an empty rectangle, quality 100, scale 0): through the view's window when it has one,
// else the headless view. Any thread: the window is drawn and read on the user-interface
// thread, and a caller on another thread waits for it until the run is stopped (then 0).
int raster_view_write_jpeg(CVornView& view, const JpegRect& rect, const std::string& path,
                           int quality, double scale);
