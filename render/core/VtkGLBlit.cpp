// Kept free of Qt OpenGL headers: vtk_glew.h and Qt's GL headers do not mix.
#include <vtk_glew.h>

#include "render/core/VtkGLBlit.h"

#include <vtkGenericOpenGLRenderWindow.h>
#include <vtkOpenGLFramebufferObject.h>
#include <vtkOpenGLState.h>

namespace render::core::detail {

// Reset makes VTK's cached state match the context that the host changed; Push and Pop then
// restore it around this render, which uses a less-or-equal depth test.
void renderWithSavedState(vtkGenericOpenGLRenderWindow* window)
{
    vtkOpenGLState* state = window->GetState();
    state->Reset();
    state->Push();
    state->vtkglDepthFunc(GL_LEQUAL);
    window->Render();
    state->Pop();
}

void blitToFramebuffer(vtkGenericOpenGLRenderWindow* window, unsigned int framebuffer)
{
    // The size is the last size of VTK's render framebuffer; with no framebuffer or a zero size,
    // nothing is copied.
    int size[2] = {0, 0};
    if (auto* fbo = window->GetRenderFramebuffer()) fbo->GetLastSize(size);
    if (size[0] <= 0 || size[1] <= 0) return;
    vtkOpenGLState* state = window->GetState();
    state->vtkglBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer);
    GLenum buffer = GL_COLOR_ATTACHMENT0;
    glDrawBuffers(1, &buffer);
    // Scissoring is turned off so the same-size copy from the origin covers the whole target,
    // colour only.
    state->vtkglDisable(GL_SCISSOR_TEST);
    window->BlitDisplayFramebuffer(0, 0, 0, size[0], size[1], 0, 0, size[0], size[1],
                                   GL_COLOR_BUFFER_BIT, GL_LINEAR);
}

void finish()
{
    glFinish();
}

void resyncState(vtkGenericOpenGLRenderWindow* window)
{
    window->GetState()->Reset();
}

} // namespace render::core::detail
