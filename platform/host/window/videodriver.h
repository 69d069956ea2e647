// Which of SDL's video drivers the window uses, and how it draws there.
#pragma once
#include <SDL.h>

#include <string>

namespace platform {

// SDL's video, on a driver that shows the window to a person; false, and the reason in
// `why`, when there is none here.
bool startWindowVideo(std::string& why);
// Drivers whose windows have framebuffers of their own (X11's shared-memory images, or
// memory): the picture is scaled straight into the window's surface.
bool drawsOnItsOwnFramebuffer(const char* driver);
// SDL's software renderer, or an OpenGL one whose GL is Mesa's processor-drawn one.
bool drawnByTheProcessor(SDL_Renderer* renderer);

}  // namespace platform
