#version 300 es
// Colour × texture, lit by ambient light plus one directional light whose contribution the shadow
// map dims. Unlit materials skip the lighting.

precision highp float;
precision highp sampler2DShadow;

in vec3 v_normal;
in vec2 v_uv;
in vec4 v_lightPosition;
in vec4 v_color;

uniform sampler2D u_texture;
uniform sampler2DShadow u_shadowMap;
uniform vec3 u_lightDirection;  // the way the light travels, unit length
uniform vec3 u_lightColor;      // colour × intensity
uniform vec3 u_ambient;
uniform float u_shadowStrength; // 0: no shadow map bound
uniform float u_shadowTexel;    // one texel of the shadow map in its 0..1 coordinates
uniform bool u_unlit;

out vec4 o_color;

float Lightness(float nDotL)
{
    if (u_shadowStrength <= 0.0) return 1.0;
    vec3 p = v_lightPosition.xyz / v_lightPosition.w * 0.5 + 0.5;
    if (p.x <= 0.0 || p.x >= 1.0 || p.y <= 0.0 || p.y >= 1.0 || p.z >= 1.0) return 1.0;
    // Grazing surfaces need more bias to keep them from shadowing themselves.
    float bias = u_shadowTexel * (1.0 + 2.0 * (1.0 - nDotL));
    float lit = 0.0;
    for (int y = -1; y <= 1; y += 2)
        for (int x = -1; x <= 1; x += 2)
            lit += texture(u_shadowMap, vec3(p.xy + vec2(float(x), float(y)) * 0.75 * u_shadowTexel, p.z - bias));
    return mix(1.0, lit * 0.25, u_shadowStrength);
}

void main()
{
    vec4 base = v_color * texture(u_texture, v_uv);
    if (u_unlit) {
        o_color = base;
        return;
    }
    vec3 n = normalize(v_normal);
    if (!gl_FrontFacing) n = -n;  // the back of a double-sided surface faces the other way
    float nDotL = max(dot(n, -u_lightDirection), 0.0);
    float lit = nDotL > 0.0 ? Lightness(nDotL) : 1.0;
    vec3 light = u_ambient + u_lightColor * nDotL * lit;
    o_color = vec4(base.rgb * light, base.a);
}
