#version 300 es
// Depth from the light, for the shadow map; instanced like the lit meshes.

layout(location = 0) in vec3 a_position;
layout(location = 3) in mat4 i_model;  // locations 3 to 6

uniform mat4 u_lightViewProjection;

void main()
{
    gl_Position = u_lightViewProjection * i_model * vec4(a_position, 1.0);
}
