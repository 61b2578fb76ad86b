#version 300 es
// Only depth is written; GL ES still wants a fragment shader.

precision mediump float;

void main()
{
}
