// The OpenGL view base without a window: first error wins, the context failures, the camera's
// keys and frame timing, the batch switch.
#include "forms/forms_state.h"
#include "forms/gl_view_state.h"

#include <gtest/gtest.h>

#include <string>

#include "runtime/error_report.h"

namespace {

TEST(GlErrorState, TheFirstErrorWinsAndUnknownCodesChangeNothing) {
  GlErrorState e;
  EXPECT_STREQ(e.Text(), "No Error");
  e.SetError(0);
  e.SetError(99);
  e.SetError(-1);
  EXPECT_STREQ(e.Text(), "No Error");
  e.SetError(2);
  e.SetError(5);
  e.SetError(7);
  EXPECT_STREQ(e.Text(), "ChoosePixelFormat failed");
  EXPECT_EQ(e.Code(), 2);
  EXPECT_STREQ(gl_error_text(7), "SwapBuffers failed");
  EXPECT_STREQ(gl_error_text(8), "No Error");
}

TEST(GlErrorState, ContextFailuresMapOntoTheTableInTheOrderOfTheSetUp) {
  struct Case {
    GlContextOutcome o;
    int code;
    const char* text;
  } cases[] = {
      {{}, 0, "No Error"},
      {{false, false, false, false, false}, 1, "Unable to get a DC"},
      {{true, false, false, false, false}, 2, "ChoosePixelFormat failed"},
      {{true, true, false, false, false}, 3, "SelectPixelFormat failed"},
      {{true, true, true, false, false}, 4, "wglCreateContext failed"},
      {{true, true, true, true, false}, 5, "wglMakeCurrent failed"},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(gl_context_error_code(k.o), k.code);
    GlErrorState e;
    e.SetError(gl_context_error_code(k.o));
    EXPECT_STREQ(e.Text(), k.text);
  }
}

TEST(GlAnimation, FramesWithinThirtyMillisecondsAreSkippedAndTheCameraAdvances) {
  GlAnimation a;
  a.m_bAnimating = 1;
  a.OnCreate(1000);
  a.m_velocity = {2.0, 0.0, -1.0};
  a.m_angularVelocity = {0.0, 90.0, 0.0};
  EXPECT_FALSE(a.BeginFrame(1020));  // 20 ms after the start: not drawn
  EXPECT_EQ(a.m_position.x, 0.0);
  ASSERT_TRUE(a.BeginFrame(1500));  // 500 ms: drawn, half a second of motion
  EXPECT_EQ(a.GetFrameRate(), 2);   // read before the frame becomes the last one
  a.EndFrame();
  EXPECT_DOUBLE_EQ(a.m_position.x, 1.0);
  EXPECT_DOUBLE_EQ(a.m_position.z, -0.5);
  EXPECT_DOUBLE_EQ(a.m_angles.y, 45.0);
  EXPECT_FALSE(a.BeginFrame(1529));
  EXPECT_TRUE(a.BeginFrame(1530));
  // The clock wraps like a 32-bit counter.
  GlAnimation w;
  w.m_bAnimating = 1;
  w.OnCreate(0xFFFFFFF0u);
  EXPECT_FALSE(w.BeginFrame(5));  // 21 ms later
  EXPECT_TRUE(w.BeginFrame(14));
  // Without the animation every frame is drawn and nothing moves.
  GlAnimation still;
  still.m_velocity = {1, 1, 1};
  EXPECT_TRUE(still.BeginFrame(1));
  EXPECT_EQ(still.m_position.x, 0.0);
}

TEST(GlAnimation, KeysStepByAFifthOfTheLimitAndClamp) {
  GlAnimation a;
  EXPECT_TRUE(a.OnKey(GlKey::Escape, false));  // closes whatever the animation state
  a.OnKey(GlKey::Left, false);
  EXPECT_EQ(a.m_velocity.x, 0.0);  // the camera keys need the animation
  a.m_bAnimating = 1;
  for (int i = 0; i < 6; ++i) EXPECT_FALSE(a.OnKey(GlKey::Left, false));
  EXPECT_DOUBLE_EQ(a.m_velocity.x, 5.0);
  for (int i = 0; i < 7; ++i) a.OnKey(GlKey::Down, true);
  EXPECT_DOUBLE_EQ(a.m_angularVelocity.z, -90.0);
  a.OnKey(GlKey::PadMinus, false);
  a.OnKey(GlKey::PadPlus, true);
  EXPECT_DOUBLE_EQ(a.m_velocity.y, 1.0);
  EXPECT_DOUBLE_EQ(a.m_angularVelocity.y, -18.0);
  a.OnKey(GlKey::Right, false);
  a.OnKey(GlKey::Up, false);
  EXPECT_DOUBLE_EQ(a.m_velocity.x, 4.0);
  EXPECT_DOUBLE_EQ(a.m_velocity.z, 1.0);
  EXPECT_TRUE(a.OnKey(GlKey::Escape, false));

  a.m_position = {3, 3, 3};
  a.m_angles = {10, 20, 30};
  a.OnKey(GlKey::Home, false);  // back to the camera at creation, still moving
  EXPECT_EQ(a.m_position.x, 0.0);
  EXPECT_EQ(a.m_angles.z, 0.0);
  EXPECT_DOUBLE_EQ(a.m_velocity.x, 4.0);
  a.OnKey(GlKey::Home, true);  // and stopped
  EXPECT_EQ(a.m_velocity.x, 0.0);
  EXPECT_EQ(a.m_angularVelocity.z, 0.0);
  a.OnKey(GlKey::Left, false);
  a.OnKey(GlKey::Left, true);
  a.OnKey(GlKey::Clear, false);
  EXPECT_EQ(a.m_velocity.x, 0.0);
  EXPECT_EQ(a.m_angularVelocity.x, 0.0);
}

TEST(GlAnimation, TheFrameTitleComesOnTheFirstAndThenEverySixteenthFrame) {
  forms_reset_state();  // the frame counter at 15
  GlAnimation a;
  a.m_strTitle = "fire";
  a.m_dwLastFrameTime = 100;
  a.m_dwFrameTime = 125;
  std::string title;
  EXPECT_FALSE(a.PostRenderScene(&title));  // not animating
  a.m_bAnimating = 1;
  ASSERT_TRUE(a.PostRenderScene(&title));
  EXPECT_EQ(title, "fire ( 40 Frames/sec )");
  int titles = 0;
  for (int i = 0; i < 32; ++i) titles += a.PostRenderScene(&title);
  EXPECT_EQ(titles, 2);
  a.m_dwFrameTime = a.m_dwLastFrameTime;  // no time between frames: rate 0
  EXPECT_EQ(a.GetFrameRate(), 0);
  // Stopping the animation gives back the saved title.
  a.m_strTitle = std::string(300, 'x');  // cut to 200 characters in the frame title
  forms_state.gl_frame_counter = 15;
  ASSERT_TRUE(a.PostRenderScene(&title));
  EXPECT_EQ(title.size(), 200u);
  ASSERT_TRUE(a.Toggle(&title));
  EXPECT_EQ(title, a.m_strTitle);
  EXPECT_FALSE(a.Toggle(&title));
  forms_reset_state();
}

TEST(GlEnabled, BatchModeSwitchesTheViewsOff) {
  const int32_t interactive = g_interactive.load();
  g_interactive = 0;
  gl_enable_from_interactive();
  EXPECT_EQ(g_glEnabled, 0);
  GlAnimation a;
  a.m_bAnimating = 1;
  EXPECT_FALSE(a.PostRenderScene(nullptr));
  g_interactive = 1;
  gl_enable_from_interactive();
  EXPECT_EQ(g_glEnabled, 1);
  g_interactive = interactive;
  forms_reset_state();
}

}  // namespace
