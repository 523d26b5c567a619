#include "ArtCommon.h"

namespace art
{
    namespace
    {
        struct Vec3
        {
            float x = 0.0f, y = 0.0f, z = 0.0f;

            Vec3 operator+ (Vec3 o) const noexcept    { return { x + o.x, y + o.y, z + o.z }; }
            Vec3 operator* (float k) const noexcept   { return { x * k, y * k, z * k }; }
            float dot (Vec3 o) const noexcept         { return x * o.x + y * o.y + z * o.z; }

            Vec3 normalised() const noexcept
            {
                const auto length = std::sqrt (dot (*this));
                return length > 0.0f ? *this * (1.0f / length) : Vec3 { 0.0f, 0.0f, 1.0f };
            }
        };

        /** A knob surface sample: its colour under the light, before the picture's edge. */
        struct Surface
        {
            Vec3 albedo;
            Vec3 normal { 0.0f, 0.0f, 1.0f };
            float gloss = 0.3f;         // strength of the specular highlight
            float shininess = 24.0f;
            float occlusion = 1.0f;     // 1 = open to the light, less in grooves
            float glint = 0.0f;         // extra highlight along rib crests, added as white
        };

        /** The picture turns with the knob, so the light is mostly from straight
            above: a strong top-left key would swing round to the bottom at full turn.
            The slight top-left lean keeps it in step with the panel's shadows at rest.
        */
        const Vec3 keyLight = Vec3 { -0.22f, -0.34f, 1.0f }.normalised();
        const Vec3 halfway  = (keyLight + Vec3 { 0.0f, 0.0f, 1.0f }).normalised();

        Vec3 shade (const Surface& s)
        {
            const auto n = s.normal.normalised();
            const auto diffuse = juce::jmax (0.0f, n.dot (keyLight));
            const auto lit = (0.28f + 0.78f * diffuse) * s.occlusion;
            const auto specular = s.gloss * std::pow (juce::jmax (0.0f, n.dot (halfway)), s.shininess) * s.occlusion;

            // A soft wrap-around sheen from the room: faces tilted toward any side catch a little.
            const auto rim = 0.05f * (1.0f - n.z) * s.occlusion;

            return s.albedo * lit + Vec3 { 1.0f, 1.0f, 1.0f } * (specular + rim + s.glint);
        }

        /** Tilts a normal outward (along the radius) by a slope angle, and along the circle by a twist. */
        Vec3 tiltedNormal (float ux, float uy, float r, float slope, float twist)
        {
            const auto radialX = r > 0.0f ? ux / r : 0.0f;
            const auto radialY = r > 0.0f ? uy / r : 0.0f;
            const Vec3 radial { radialX, radialY, 0.0f };
            const Vec3 around { -radialY, radialX, 0.0f };

            return (radial * std::sin (slope) + around * std::sin (twist) + Vec3 { 0.0f, 0.0f, std::cos (slope) * std::cos (twist) }).normalised();
        }

        /** Distance from (ux, uy) to the vertical pointer line from radius r0 to r1 straight up. */
        float pointerCoverage (float ux, float uy, float r0, float r1, float halfWidth, float pixel)
        {
            const auto along = -uy;
            const auto dx = std::abs (ux) - halfWidth;
            const auto dy = juce::jmax (r0 - along, along - r1);
            const auto distance = juce::jmax (dx, dy);
            return juce::jlimit (0.0f, 1.0f, 0.5f - distance / pixel);
        }

        /** Ribs around a knob's side, seen from above: a cone cut into rounded
            flutes with narrow grooves between them. Each crest catches a thin
            line of light, brighter on the side toward the lamp.
        */
        Surface ribbedSide (float ux, float uy, float r, float inner, int ribCount, Vec3 albedo)
        {
            constexpr float ribShare = 0.74f;   // of each pitch; the rest is groove
            const auto theta = std::atan2 (ux, -uy);
            const auto turns = theta / juce::MathConstants<float>::twoPi * (float) ribCount;
            const auto u = turns - std::floor (turns);
            const auto t = (r - inner) / (1.0f - inner);
            const auto slope = juce::degreesToRadians (34.0f + 26.0f * t);

            Surface s;
            s.albedo = albedo;
            s.gloss = 0.25f;
            s.shininess = 40.0f;

            if (u > ribShare)
            {
                s.normal = tiltedNormal (ux, uy, r, slope, 0.0f);
                s.occlusion = 0.25f;
                return s;
            }

            const auto across = u / ribShare * 2.0f - 1.0f;     // -1 .. 1 over the rib
            const auto bulge = std::sqrt (juce::jmax (0.0f, 1.0f - across * across));
            s.normal = tiltedNormal (ux, uy, r, slope, std::atan (-across / juce::jmax (0.25f, bulge)) * 0.75f);
            s.occlusion = 0.45f + 0.55f * bulge;

            const auto towardLight = juce::jmax (0.0f, -(ux * keyLight.x + uy * keyLight.y) / juce::jmax (r, 1.0e-4f)
                                                      / std::sqrt (keyLight.x * keyLight.x + keyLight.y * keyLight.y));
            const auto alongSide = std::sin (juce::MathConstants<float>::pi * juce::jlimit (0.0f, 1.0f, t * 1.15f));
            s.glint = 0.30f * std::exp (-across * across / 0.03f) * (0.35f + 0.65f * towardLight) * alongSide;
            return s;
        }

        /** Lathe rings on a turned top face: a tiny ripple of the normal with the radius. */
        float latheRipple (float r)
        {
            return 0.035f * std::sin (r * 520.0f) + 0.02f * std::sin (r * 1370.0f + 1.3f);
        }

        Vec3 mix (Vec3 a, Vec3 b, float t)
        {
            return a * (1.0f - t) + b * t;
        }

        /** Renders a round picture from a surface function of the unit disc, supersampled. */
        template <typename SurfaceFunction>
        juce::Image renderDisc (SurfaceFunction surfaceAt, juce::int64 grainSeed)
        {
            constexpr int oversampling = 3;
            constexpr float samples = (float) (oversampling * oversampling);
            const auto radiusInSamples = (float) (knobSize * oversampling) * 0.5f;
            const auto samplePixel = 1.0f / radiusInSamples;

            juce::Image image (juce::Image::ARGB, knobSize, knobSize, true);
            juce::Random grain (grainSeed);

            {
                const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);

                for (int y = 0; y < knobSize; ++y)
                {
                    for (int x = 0; x < knobSize; ++x)
                    {
                        Vec3 sum;
                        float coverage = 0.0f;

                        for (int sy = 0; sy < oversampling; ++sy)
                        {
                            for (int sx = 0; sx < oversampling; ++sx)
                            {
                                const auto ux = ((float) (x * oversampling + sx) + 0.5f) / radiusInSamples - 1.0f;
                                const auto uy = ((float) (y * oversampling + sy) + 0.5f) / radiusInSamples - 1.0f;
                                const auto r = std::sqrt (ux * ux + uy * uy);
                                const auto inside = juce::jlimit (0.0f, 1.0f, 0.5f + (1.0f - r) / samplePixel);

                                if (inside <= 0.0f)
                                    continue;

                                sum = sum + shade (surfaceAt (ux, uy, r, samplePixel)) * inside;
                                coverage += inside;
                            }
                        }

                        auto* pixel = reinterpret_cast<juce::PixelARGB*> (pixels.getPixelPointer (x, y));

                        if (coverage <= 0.0f)
                        {
                            pixel->setARGB (0, 0, 0, 0);
                            continue;
                        }

                        // Fine grain of moulded plastic and paint; fixed seed, so every run draws the same bytes.
                        const auto noise = (grain.nextFloat() - 0.5f) * 0.012f;
                        const auto alpha = coverage / samples;
                        const auto toByte = [&] (float v)
                        {
                            return (juce::uint8) juce::jlimit (0, 255, juce::roundToInt ((juce::jlimit (0.0f, 1.0f, v / coverage + noise)) * alpha * 255.0f));
                        };

                        pixel->setARGB ((juce::uint8) juce::jlimit (0, 255, juce::roundToInt (alpha * 255.0f)),
                                        toByte (sum.x), toByte (sum.y), toByte (sum.z));
                    }
                }
            }

            return image;
        }
    }

    //==============================================================================
    juce::Image drawBigKnob()
    {
        const Vec3 black { 0.050f, 0.050f, 0.055f };
        const Vec3 white { 0.93f, 0.93f, 0.91f };
        const Vec3 red   { 0.70f, 0.075f, 0.055f };

        constexpr float capRadius = 0.47f, grooveOuter = 0.51f, faceOuter = 0.80f, shoulderOuter = 0.845f;

        return renderDisc ([=] (float ux, float uy, float r, float pixel)
        {
            Surface s;

            if (r < capRadius)
            {
                // Red cap: a shallow dome, rounded off at its rim, glossy.
                const auto edge = juce::jlimit (0.0f, 1.0f, (r - (capRadius - 0.06f)) / 0.06f);
                const auto slope = std::asin (juce::jmin (0.95f, r / 1.3f)) + edge * edge * 0.9f;
                s.normal = tiltedNormal (ux, uy, r, slope, 0.0f);
                s.albedo = mix (red, white, pointerCoverage (ux, uy, 0.07f, capRadius - 0.055f, 0.021f, pixel));
                s.gloss = 0.45f;
                s.shininess = 36.0f;
                s.occlusion = 1.0f - 0.25f * edge;
                return s;
            }

            if (r < grooveOuter)
            {
                // The gap between cap and skirt: deep and dark.
                const auto t = (r - capRadius) / (grooveOuter - capRadius);
                s.albedo = black * 0.6f;
                s.normal = tiltedNormal (ux, uy, r, 0.9f * (1.0f - 2.0f * t), 0.0f);
                s.gloss = 0.1f;
                s.occlusion = 0.35f + 0.4f * std::abs (t - 0.5f);
                return s;
            }

            const auto line = pointerCoverage (ux, uy, grooveOuter + 0.035f, 0.965f, 0.026f, pixel);

            if (r < faceOuter)
            {
                // Skirt top: turned black satin, falling gently toward the rim.
                s.albedo = mix (black, white, line);
                s.normal = tiltedNormal (ux, uy, r, 0.09f + latheRipple (r), 0.0f);
                s.gloss = 0.22f * (1.0f - 0.6f * line);
                s.shininess = 90.0f;
                s.occlusion = 0.82f + 0.18f * juce::jmin (1.0f, (r - grooveOuter) / 0.06f);
                return s;
            }

            if (r < shoulderOuter)
            {
                // Rounded shoulder where the face turns down into the ribs.
                const auto t = (r - faceOuter) / (shoulderOuter - faceOuter);
                s.albedo = mix (black, white, line);
                s.normal = tiltedNormal (ux, uy, r, 0.09f + t * 0.65f, 0.0f);
                s.gloss = 0.6f;
                s.shininess = 30.0f;
                return s;
            }

            s = ribbedSide (ux, uy, r, shoulderOuter, 36, black);
            s.albedo = mix (s.albedo, white * 0.9f, line);
            return s;
        }, 0x6b6e6f62);
    }

    juce::Image drawSmallKnob()
    {
        const Vec3 black { 0.050f, 0.050f, 0.055f };
        const Vec3 white { 0.93f, 0.93f, 0.91f };

        constexpr float faceOuter = 0.74f, shoulderOuter = 0.80f;

        return renderDisc ([=] (float ux, float uy, float r, float pixel)
        {
            Surface s;
            const auto line = pointerCoverage (ux, uy, 0.28f, 0.965f, 0.03f, pixel);

            if (r < faceOuter)
            {
                // Top face: slightly domed and turned.
                s.albedo = mix (black, white, line);
                s.normal = tiltedNormal (ux, uy, r, std::asin (juce::jmin (0.9f, r / 3.2f)) + latheRipple (r), 0.0f);
                s.gloss = 0.22f * (1.0f - 0.6f * line);
                s.shininess = 90.0f;
                return s;
            }

            if (r < shoulderOuter)
            {
                const auto t = (r - faceOuter) / (shoulderOuter - faceOuter);
                s.albedo = mix (black, white, line);
                s.normal = tiltedNormal (ux, uy, r, 0.23f + t * 0.55f, 0.0f);
                s.gloss = 0.6f;
                s.shininess = 30.0f;
                return s;
            }

            s = ribbedSide (ux, uy, r, shoulderOuter, 28, black);
            s.albedo = mix (s.albedo, white * 0.9f, line);
            return s;
        }, 0x736d616c);
    }
}
