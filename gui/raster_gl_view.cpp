#include "gui/raster_gl_view.h"

#include <GL/gl.h>
#include <GL/glu.h>

#include <QKeyEvent>
#include <QMdiSubWindow>
#include <QMouseEvent>
#include <QOpenGLContext>
#include <QPointer>
#include <QWindow>
#include <atomic>
#include <cmath>
#include <mutex>
#include <unordered_map>

#include "app/marbo_doc.h"
#include "exchange/vorn_doc.h"
#include "gui/gui_state.h"
#include "gui/ui_thread.h"
#include "raster/raster.h"
#include "raster/raster_doc.h"
#include "runtime/error_report.h"
#include "runtime/sim_hooks.h"

namespace {

// The widgets of the document views (gui_state.views).
constexpr GuiState::Views& views = gui_state.views;

class QueuedViewSink final : public ViewSink {
 public:
  void RequestRepaint(CVornView* view) override {
    {
      std::lock_guard<std::mutex> lock(views.mutex);
      auto it = views.widgets.find(view);
      if (it == views.widgets.end() || it->second.queued) return;
      it->second.queued = true;
    }
    ui_thread::post([view] {
      RasterGlView* widget = nullptr;
      {
        std::lock_guard<std::mutex> lock(views.mutex);
        auto it = views.widgets.find(view);
        if (it == views.widgets.end()) return;
        it->second.queued = false;
        widget = it->second.widget;
      }
      widget->update();
    });
  }
};

GlKey key_of(const QKeyEvent& e) {
  const bool pad = e.modifiers() & Qt::KeypadModifier;
  switch (e.key()) {
    case Qt::Key_Escape: return GlKey::Escape;
    case Qt::Key_Left: return GlKey::Left;
    case Qt::Key_Right: return GlKey::Right;
    case Qt::Key_Up: return GlKey::Up;
    case Qt::Key_Down: return GlKey::Down;
    case Qt::Key_Minus: return pad ? GlKey::PadMinus : GlKey::Other;
    case Qt::Key_Plus: return pad ? GlKey::PadPlus : GlKey::Other;
    case Qt::Key_Home: return GlKey::Home;
    case Qt::Key_Clear: return GlKey::Clear;
    default: return GlKey::Other;
  }
}

}  // namespace

void install_raster_view_sink() {
  static QueuedViewSink sink;
  ViewSink* none = nullptr;
  g_pViewSink.compare_exchange_strong(none, &sink);
}

RasterGlView::RasterGlView(CVornView* view, QWidget* parent)
    : QOpenGLWidget(parent), m_view(view), m_state(view ? &view->m_state : &m_ownState) {
  gl_enable_from_interactive();
  install_raster_view_sink();
  // Nothing drawn (no valid layer) keeps the picture on screen.
  setUpdateBehavior(QOpenGLWidget::PartialUpdate);
  setFocusPolicy(Qt::StrongFocus);
  setMouseTracking(true);  // the Legend's cursor line follows moves without a button
  std::lock_guard<std::mutex> lock(views.mutex);
  views.widgets[m_view] = GuiState::Views::Entry{this, false};
}

RasterGlView::~RasterGlView() {
  unregister();
  if ((m_texture || m_surfaceList) && context()) {
    makeCurrent();
    if (m_texture) glDeleteTextures(1, &m_texture);
    if (m_surfaceList) glDeleteLists(m_surfaceList, 1);
    doneCurrent();
  }
}

void RasterGlView::unregister() {
  std::lock_guard<std::mutex> lock(views.mutex);
  auto it = views.widgets.find(m_view);
  if (it != views.widgets.end() && it->second.widget == this) views.widgets.erase(it);
}

void RasterGlView::forgetView() {
  unregister();
  // The view may be gone already: nothing of it is read.
  m_state = &m_ownState;
  m_nav.SetState(m_ownState);
  m_view = nullptr;
}

RasterGlView* RasterGlView::forView(const CVornView* view) {
  std::lock_guard<std::mutex> lock(views.mutex);
  auto it = views.widgets.find(view);
  return it == views.widgets.end() ? nullptr : it->second.widget;
}

CSRaster* RasterGlView::layer() const {
  if (!m_view) return nullptr;
  if (m_view->m_pRaster) return m_view->m_pRaster;
  return m_view->m_pDocument ? &m_view->m_pDocument->m_raster : nullptr;
}

RenderLayers RasterGlView::resolveLayers() {
  // Layers of other documents are looked up again whenever the document table changed, so a
  // closed document's layer is never read.
  const uint64_t generation = document_table_generation();
  if (generation != m_tableGeneration || m_maskName != m_state->m_strMaskName ||
      m_hueName != m_state->m_strHueName || m_heightName != m_state->m_strHeightName) {
    m_mask = find_layer_by_name(m_state->m_strMaskName);
    m_hue = find_layer_by_name(m_state->m_strHueName);
    m_height = find_layer_by_name(m_state->m_strHeightName);
    m_maskName = m_state->m_strMaskName;
    m_hueName = m_state->m_strHueName;
    m_heightName = m_state->m_strHeightName;
    m_tableGeneration = generation;
  }
  return RenderLayers{layer(), m_mask, m_hue, m_height};
}

void RasterGlView::buildPlan(CSRaster& l) {
  const int w = static_cast<int>(std::lround(width() * devicePixelRatioF()));
  const int h = static_cast<int>(std::lround(height() * devicePixelRatioF()));
  if (w != m_state->m_nClientWidth || h != m_state->m_nClientHeight) m_state->OnSize(w, h);
  const RenderLayers in = resolveLayers();
  build_render_plan(m_plan, *m_state, RenderLayers{&l, in.mask, in.hue, in.height},
                    g_displayResolution, g_selectionStart, g_selectionEnd);
}

void RasterGlView::updatePlan() {
  CSRaster* l = layer();
  if (!l) return;
  l->SetBusy(1);
  buildPlan(*l);
  l->SetBusy(0);
}

void RasterGlView::initializeGL() {
  m_errorChecked = true;
  m_surfaceList = 0;  // a new context has no display lists
  QOpenGLContext* ctx = context();
  GlContextOutcome outcome;
  outcome.has_surface = window() && window()->windowHandle();
  outcome.context_made = ctx && ctx->isValid();
  outcome.format_set = !outcome.context_made || ctx->format().depthBufferSize() >= 24;
  outcome.made_current = outcome.context_made && QOpenGLContext::currentContext() == ctx;
  if (const int code = gl_context_error_code(outcome)) {
    if (code == 4) report_error("InitializeOpenGl: RC invalid", nullptr);
    m_error.SetError(code);
    report_error(m_error.Text(), nullptr);
  }
  m_animation.OnCreate(gl_time_ms());
  // Opaque black: the toolkit composes the view's picture into its window, where a cleared
  // alpha of 0 would let the window's background show through.
  glClearColor(0, 0, 0, 1);
  glClearDepth(1.0);
  // The flat display needs none of these, and the colours must reach the pixels unchanged.
  for (GLenum cap : {GL_ALPHA_TEST, GL_BLEND, GL_DEPTH_TEST, GL_DITHER, GL_FOG, GL_LIGHTING,
                     GL_LOGIC_OP, GL_STENCIL_TEST, GL_TEXTURE_1D, GL_TEXTURE_2D})
    glDisable(cap);
  glPixelTransferi(GL_MAP_COLOR, GL_FALSE);
  for (GLenum scale : {GL_RED_SCALE, GL_GREEN_SCALE, GL_BLUE_SCALE, GL_ALPHA_SCALE, GL_DEPTH_SCALE})
    glPixelTransferf(scale, 1.0f);
  for (GLenum bias : {GL_RED_BIAS, GL_GREEN_BIAS, GL_BLUE_BIAS, GL_ALPHA_BIAS, GL_DEPTH_BIAS})
    glPixelTransferf(bias, 0.0f);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &m_maxTexture);
  m_multiDraw = ctx ? reinterpret_cast<MultiDrawArrays>(ctx->getProcAddress("glMultiDrawArrays"))
                    : nullptr;
}

void RasterGlView::resizeGL(int, int) {
  m_state->OnSize(static_cast<int>(std::lround(width() * devicePixelRatioF())),
                  static_cast<int>(std::lround(height() * devicePixelRatioF())));
}

void RasterGlView::paintEvent(QPaintEvent* event) {
  QOpenGLWidget::paintEvent(event);
  if (!m_errorChecked && !isValid()) {
    // The toolkit could not make a context: the view stays empty.
    m_errorChecked = true;
    GlContextOutcome outcome;
    outcome.has_surface = window() && window()->windowHandle();
    outcome.context_made = false;
    report_error("InitializeOpenGl: RC invalid", nullptr);
    m_error.SetError(gl_context_error_code(outcome));
    report_error(m_error.Text(), nullptr);
  }
}

void RasterGlView::paintGL() {
  if (!g_glEnabled) return;
  CSRaster* l = layer();
  if (!l) return;
  l->SetBusy(1);
  buildPlan(*l);
  if (m_plan.display != RenderDisplay::None) replay();
  if (m_view) {
    m_view->OnPaint();  // a changed layer goes to the exchange subscribers
    if (m_view->m_pDocument)
      std::atomic_ref<int32_t>(m_view->m_pDocument->m_bPainted).store(1);
  }
  l->SetBusy(0);
  ++m_paints;
}

void RasterGlView::replay() {
  const GlProjection& p = m_plan.projection;
  glViewport(0, 0, p.viewport_width, p.viewport_height);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  if (!p.identity) gluOrtho2D(p.left, p.right, p.bottom, p.top);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  if (m_plan.display == RenderDisplay::Surface) {
    if (CSRaster* l = layer(); l && m_height) drawSurface(*l);
    return;
  }

  glPushMatrix();
  glTranslatef(m_plan.translate_x, m_plan.translate_y, 0.0f);
  const int cols = m_plan.grid_cols, rows = m_plan.grid_rows;
  const double sx = p.viewport_width / (p.right - p.left);
  const double sy = p.viewport_height / (p.top - p.bottom);
  // One texel per planned point, as wide as the spacing of the points (a lone point: its size).
  const double dx = cols > 1 ? m_plan.xs[1] - m_plan.xs[0] : p.point_size / sx;
  const double dy = rows > 1 ? m_plan.ys[1] - m_plan.ys[0] : p.point_size / sy;
  if (cols > 0 && rows > 0 && std::isfinite(dx) && std::isfinite(dy)) {
    if (cols > m_maxTexture || rows > m_maxTexture) {
      drawPoints();
    } else {
      if (!m_texture) glGenTextures(1, &m_texture);
      glBindTexture(GL_TEXTURE_2D, m_texture);
      glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
      if (cols != m_texWidth || rows != m_texHeight) {
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB8, cols, rows, 0, GL_RGB, GL_UNSIGNED_BYTE,
                     m_plan.rgb.data());
        m_texWidth = cols;
        m_texHeight = rows;
      } else {
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, cols, rows, GL_RGB, GL_UNSIGNED_BYTE,
                        m_plan.rgb.data());
      }
      glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
      glEnable(GL_TEXTURE_2D);
      const double x0 = m_plan.xs[0] - dx / 2, x1 = m_plan.xs[cols - 1] + dx / 2;
      const double y0 = m_plan.ys[0] - dy / 2, y1 = m_plan.ys[rows - 1] + dy / 2;
      glBegin(GL_QUADS);
      glTexCoord2f(0, 0);
      glVertex2d(x0, y0);
      glTexCoord2f(1, 0);
      glVertex2d(x1, y0);
      glTexCoord2f(1, 1);
      glVertex2d(x1, y1);
      glTexCoord2f(0, 1);
      glVertex2d(x0, y1);
      glEnd();
      glDisable(GL_TEXTURE_2D);
      glBindTexture(GL_TEXTURE_2D, 0);
    }
  }
  if (m_plan.outline_points > 0) {
    glColor3f(1.0f, 1.0f, 1.0f);
    glBegin(GL_LINE_STRIP);
    for (int i = 0; i < m_plan.outline_points; ++i)
      glVertex2f(m_plan.outline[i][0], m_plan.outline[i][1]);
    glEnd();
  }
  glPopMatrix();
}

void RasterGlView::drawPoints() {
  // A grid beyond the largest texture: the points themselves (their size clamped by OpenGL).
  glPointSize(m_plan.projection.point_size);
  glBegin(GL_POINTS);
  const uint8_t* px = m_plan.rgb.data();
  for (int r = 0; r < m_plan.grid_rows; ++r)
    for (int c = 0; c < m_plan.grid_cols; ++c, px += 3) {
      glColor3ub(px[0], px[1], px[2]);
      glVertex2f(m_plan.xs[c], m_plan.ys[r]);
    }
  glEnd();
}

void RasterGlView::drawSurface(const CSRaster& l) {
  // The mesh is rebuilt every frame (the layers may have changed) but compiled into the
  // display list only when it differs from the one drawn.
  build_surface(m_nextSurface, *m_state, l, *m_height);
  if (!m_surfaceList || m_nextSurface != m_surface) {
    std::swap(m_surface, m_nextSurface);
    compileSurface();
  }
  // The light, placed in eye coordinates, and the depth test: a larger z is nearer.
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  glLoadIdentity();
  glEnable(GL_LIGHTING);
  glShadeModel(GL_FLAT);
  const float ambient[4] = {0.5f, 0.5f, 0.5f, 1.0f}, diffuse[4] = {0.05f, 0.05f, 0.05f, 1.0f},
              specular[4] = {0, 0, 0, 0};
  float position[4];
  surface_light_position(*m_state, position);
  glLightfv(GL_LIGHT0, GL_AMBIENT, ambient);
  glLightfv(GL_LIGHT0, GL_DIFFUSE, diffuse);
  glLightfv(GL_LIGHT0, GL_SPECULAR, specular);
  glLightfv(GL_LIGHT0, GL_POSITION, position);
  glEnable(GL_LIGHT0);
  glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, GL_TRUE);
  glDepthMask(GL_TRUE);
  glClearDepth(0.0);
  glClear(GL_DEPTH_BUFFER_BIT);
  glDepthFunc(GL_GEQUAL);
  glEnable(GL_DEPTH_TEST);
  glPopMatrix();

  glPushMatrix();
  float m[16];
  surface_model_view(*m_state, static_cast<int>(l.GetRows()), static_cast<int>(l.GetCols()),
                     m_height->GetRangeSize(), m);
  glLoadMatrixf(m);
  // Each vertex's colour is its material, ambient and diffuse, on both faces.
  glColorMaterial(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE);
  glEnable(GL_COLOR_MATERIAL);
  // The matrix scales the axes unequally (cells against heights), and its inverse transpose
  // would lengthen the normals with it: a face would take the diffuse light many times over.
  glEnable(GL_NORMALIZE);
  glCallList(m_surfaceList);
  glDisable(GL_NORMALIZE);
  glDisable(GL_COLOR_MATERIAL);
  glPopMatrix();
  glFlush();
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_LIGHT0);
  glDisable(GL_LIGHTING);
  glShadeModel(GL_SMOOTH);
}

void RasterGlView::compileSurface() {
  if (!m_surfaceList) m_surfaceList = glGenLists(1);
  glNewList(m_surfaceList, GL_COMPILE);
  glEnableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_NORMAL_ARRAY);
  glEnableClientState(GL_COLOR_ARRAY);
  glVertexPointer(3, GL_FLOAT, 0, m_surface.xyz.data());
  glNormalPointer(GL_FLOAT, 0, m_surface.normal.data());
  glColorPointer(3, GL_FLOAT, 0, m_surface.colour.data());
  // Runs of primitives of one mode go in one call.
  const std::vector<SurfacePrimitive>& prims = m_surface.primitives;
  for (size_t i = 0; i < prims.size();) {
    size_t j = i;
    m_firsts.clear();
    m_counts.clear();
    for (; j < prims.size() && prims[j].mode == prims[i].mode; ++j) {
      m_firsts.push_back(prims[j].first);
      m_counts.push_back(prims[j].count);
    }
    GLenum mode = GL_TRIANGLE_STRIP;
    switch (prims[i].mode) {
      case SurfacePrimitiveMode::TriangleStrip: mode = GL_TRIANGLE_STRIP; break;
      case SurfacePrimitiveMode::QuadStrip: mode = GL_QUAD_STRIP; break;
      case SurfacePrimitiveMode::Quads: mode = GL_QUADS; break;
      case SurfacePrimitiveMode::LineStrip: mode = GL_LINE_STRIP; break;
    }
    if (m_multiDraw) {
      m_multiDraw(mode, m_firsts.data(), m_counts.data(), static_cast<int>(m_counts.size()));
    } else {
      for (size_t k = 0; k < m_counts.size(); ++k) glDrawArrays(mode, m_firsts[k], m_counts[k]);
    }
    i = j;
  }
  glDisableClientState(GL_COLOR_ARRAY);
  glDisableClientState(GL_NORMAL_ARRAY);
  glDisableClientState(GL_VERTEX_ARRAY);
  glEndList();
}

GlPoint RasterGlView::navigate(const QMouseEvent& event) {
  const double dpr = devicePixelRatioF();
  m_nav.SetContext(layer(), g_displayResolution, static_cast<int>(std::lround(width() * dpr)),
                   static_cast<int>(std::lround(height() * dpr)), m_plan.display);
  const QPointF p = event.position() * dpr;
  return GlPoint{static_cast<int>(std::floor(p.x())), static_cast<int>(std::floor(p.y()))};
}

void RasterGlView::apply(const NavEffect& effect) {
  if (effect.cursor && m_view && m_view->m_pDocument) Q_EMIT cursorMoved();
  if (effect.redraw) repaint();  // the view follows the mouse at once
}

void RasterGlView::mousePressEvent(QMouseEvent* event) {
  const GlPoint pos = navigate(*event);
  // Qt holds the mouse for the widget while a button is down, which is the capture.
  if (event->button() == Qt::LeftButton) apply(m_nav.LeftDown(pos));
  else if (event->button() == Qt::RightButton) apply(m_nav.RightDown(pos));
  else QOpenGLWidget::mousePressEvent(event);
}

void RasterGlView::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton || event->button() == Qt::RightButton)
    apply(m_nav.ButtonUp());
  else
    QOpenGLWidget::mouseReleaseEvent(event);
}

void RasterGlView::mouseDoubleClickEvent(QMouseEvent* event) {
  // In place of the second press, as the window system sends it.
  navigate(*event);
  if (event->button() == Qt::LeftButton) apply(m_nav.LeftDoubleClick());
  else if (event->button() == Qt::RightButton) apply(m_nav.RightDoubleClick());
  else QOpenGLWidget::mouseDoubleClickEvent(event);
}

void RasterGlView::mouseMoveEvent(QMouseEvent* event) { apply(m_nav.Move(navigate(*event))); }

void RasterGlView::keyPressEvent(QKeyEvent* event) {
  if (m_animation.OnKey(key_of(*event), event->modifiers() & Qt::ShiftModifier)) {
    closeFrame();
    return;
  }
  QOpenGLWidget::keyPressEvent(event);
}

void RasterGlView::closeFrame() {
  // The frame is the sub-window the view sits in, else its top-level window; the close is
  // posted, as the view may be deleted by it.
  QWidget* frame = window();
  for (QWidget* w = parentWidget(); w; w = w->parentWidget())
    if (qobject_cast<QMdiSubWindow*>(w)) {
      frame = w;
      break;
    }
  QPointer<QWidget> target(frame);
  QMetaObject::invokeMethod(
      frame, [target] { if (target) target->close(); }, Qt::QueuedConnection);
}

JpegSource RasterGlView::jpegSource() {
  const RenderLayers in = resolveLayers();
  return jpeg_source_of_state(*m_state, layer(), in.mask, in.hue);
}

int RasterGlView::writeJpeg(const JpegRect& rect, const std::string& path, int quality,
                            double scale) {
  if (m_state->IsRedrawRequested() || m_state->m_fCellsPerPixel == 0.0f) {
    if (isValid() && isVisible()) {
      grabFramebuffer();  // draws the frame now
      update();           // and shows it
    } else {
      updatePlan();
    }
  }
  CSRaster* l = layer();
  if (!l) return 0;
  const JpegSource source = jpegSource();
  l->SetBusy(1);
  const int ok = WriteJpeg(source, rect, path.c_str(), quality, scale);
  l->SetBusy(0);
  return ok;
}

int raster_view_write_jpeg(CVornView& view, const JpegRect& rect, const std::string& path,
                           int quality, double scale) {
  // A view without a window is written where the call is made, as in batch mode.
  if (!RasterGlView::forView(&view))
    return WriteJpeg(jpeg_source_of_view(view), rect, path.c_str(), quality, scale);
  // The window is drawn and read on the user-interface thread; a scheduled SAVE JPEG on the
  // simulation thread waits for it, and gives up when its run is stopped. The call carries
  // copies only: when the wait gives up it may still run later.
  const CVornView* key = &view;
  auto write = [key, rect, path, quality, scale]() -> int {
    RasterGlView* widget = RasterGlView::forView(key);
    return widget ? widget->writeJpeg(rect, path, quality, scale) : 0;
  };
  const bool running = sim_state.load() != SIM_STOPPED;
  const auto result = ui_thread::callAndWait(
      write, [running] { return running && sim_state.load() == SIM_STOPPED; });
  return result ? *result : 0;
}
