package com.timberdash.game;

import org.libsdl.app.SDLActivity;

// The game's activity: SDL's, with the libraries the game is made of. libmain.so is the game
// (app/main.cpp and everything static it links, SDL2_mixer and Bullet included), built by the
// project's CMake; SDL calls its SDL_main.
public class TimberdashActivity extends SDLActivity {
    @Override
    protected String[] getLibraries() {
        return new String[] {"SDL2", "main"};
    }
}
