#pragma once

class vtkGenericOpenGLRenderWindow;

namespace render::core::detail {

// Renders the window with VTK's OpenGL state saved around it (the host's context is current).
void renderWithSavedState(vtkGenericOpenGLRenderWindow* window);
// Copies the window's last rendered frame into the given framebuffer object.
void blitToFramebuffer(vtkGenericOpenGLRenderWindow* window, unsigned int framebuffer);
// Waits until the context's queued drawing is done.
void finish();
// Makes VTK's cached OpenGL state match the context again after other code drew with it.
void resyncState(vtkGenericOpenGLRenderWindow* window);

} // namespace render::core::detail
