#version 300 es
// Meshes lit by the directional light. Texture coordinates arrive with v up (origin bottom-left)
// and textures are stored top row first, hence the flip.

layout(location = 0) in vec3 a_position;
layout(location = 1) in vec3 a_normal;
layout(location = 2) in vec2 a_uv;

uniform mat4 u_model;
uniform mat3 u_normalMatrix;
uniform mat4 u_viewProjection;
uniform mat4 u_lightViewProjection;

out vec3 v_normal;
out vec2 v_uv;
out vec4 v_lightPosition;

void main()
{
    vec4 world = u_model * vec4(a_position, 1.0);
    v_normal = u_normalMatrix * a_normal;
    v_uv = vec2(a_uv.x, 1.0 - a_uv.y);
    v_lightPosition = u_lightViewProjection * world;
    gl_Position = u_viewProjection * world;
}
