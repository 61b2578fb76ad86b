#version 300 es
// Meshes lit by the directional light, drawn instanced: each instance brings its model matrix,
// normal matrix and colour. Texture coordinates arrive with v up (origin bottom-left) and textures
// are stored top row first, hence the flip.

layout(location = 0) in vec3 a_position;
layout(location = 1) in vec3 a_normal;
layout(location = 2) in vec2 a_uv;
layout(location = 3) in mat4 i_model;         // locations 3 to 6
layout(location = 7) in mat3 i_normalMatrix;  // locations 7 to 9
layout(location = 10) in vec4 i_color;

uniform mat4 u_viewProjection;
uniform mat4 u_lightViewProjection;

out vec3 v_normal;
out vec2 v_uv;
out vec4 v_lightPosition;
out vec4 v_color;

void main()
{
    vec4 world = i_model * vec4(a_position, 1.0);
    v_normal = i_normalMatrix * a_normal;
    v_color = i_color;
    v_uv = vec2(a_uv.x, 1.0 - a_uv.y);
    v_lightPosition = u_lightViewProjection * world;
    gl_Position = u_viewProjection * world;
}
