// The image presets of "Create Image": a scene fills the composer with its prompt;
// nothing is sent until the user sends it.

export interface ImageScene {
  id: string;
  title: string;
  previewImage: string;
  gradient: string;
  prompt: string;
}

export interface SceneCategory {
  id: string;
  title: string;
  scenes: ImageScene[];
}

const scene = (id: string, title: string, from: string, to: string, prompt: string): ImageScene => ({
  id,
  title,
  previewImage: `/image-scenes/${id}.webp`,
  gradient: `linear-gradient(135deg, rgba(${from}, 0.35), rgba(${to}, 0.35))`,
  prompt,
});

export const kSceneCategories: readonly SceneCategory[] = [
  {
    id: "style-transfer",
    title: "Style Transfer",
    scenes: [
      scene("style-ghibli", "Studio Ghibli", "168,85,247", "59,130,246", "Transform my photo into Studio Ghibli animation style. Use warm watercolor tones, soft lighting, and detailed natural backgrounds with lush greenery. Keep the character's likeness while adding the signature Ghibli charm with expressive eyes and gentle expressions."),
      scene("style-american-comic", "American Comic", "168,85,247", "96,165,250", "Transform my photo into American comic book style. Use bold ink outlines, vibrant primary colors, halftone dot shading, and dramatic dynamic composition. Add comic-style shading and highlights to create a superhero aesthetic."),
      scene("style-japanese-manga", "Japanese Manga", "168,85,247", "59,130,246", "Transform my photo into Japanese manga style. Use clean precise linework, large expressive eyes, detailed hair strands, and screentone shading. Apply a shounen/shoujo manga aesthetic with cherry blossom or dynamic background elements."),
      scene("style-pixel-art", "Pixel Art", "147,51,234", "96,165,250", "Transform my photo into 16-bit pixel art style. Create a retro gaming aesthetic with vibrant colors, clear pixel grid, and detailed pixel shading. Include a nostalgic game-style background with atmospheric pixel scenery."),
      scene("style-pencil-sketch", "Pencil Sketch", "168,85,247", "96,165,250", "Transform my photo into a detailed pencil sketch. Use fine graphite linework with realistic cross-hatching, subtle tonal gradations, and delicate shading. Maintain a cream paper texture background for an authentic hand-drawn feel."),
      scene("style-3d-cartoon", "3D Cartoon", "168,85,247", "99,102,241", "Transform my photo into 3D cartoon style. Create a Pixar-quality character with smooth subsurface scattering skin, big expressive eyes, and colorful stylized features. Use professional 3D rendering with soft studio lighting."),
      scene("style-steampunk", "Steampunk", "147,51,234", "59,130,246", "Transform my photo into steampunk style. Add brass goggles, Victorian-era clothing with mechanical gear details, copper pipes, and steam effects. Use warm amber lighting with an industrial fantasy aesthetic."),
      scene("style-pop-art", "Pop Art", "217,70,239", "59,130,246", "Transform my photo into pop art style. Use bold flat colors with high contrast, screen print aesthetic, and vibrant neon palette. Apply Andy Warhol-inspired repeated pattern effects with graphic color blocking."),
    ],
  },
  {
    id: "portrait",
    title: "Portrait",
    scenes: [
      scene("portrait-professional", "Professional Headshot", "244,63,94", "236,72,153", "Generate a professional business headshot. Place the subject against a clean gray studio background with soft directional lighting. Dress in formal business attire with a confident, approachable expression. Sharp focus, corporate photography quality."),
      scene("portrait-anime", "Anime Portrait", "244,63,94", "244,114,182", "Generate an anime-style portrait with large expressive eyes, colorful detailed hair, and soft pastel background. Add sakura petals floating in the air. Use professional Japanese animation character design quality."),
      scene("portrait-cyberpunk", "Cyberpunk Portrait", "244,63,94", "217,70,239", "Generate a cyberpunk portrait with neon lights reflecting on the face, futuristic city background, and augmented reality implants. Use rain-soaked street reflections with electric blue and pink color scheme."),
      scene("portrait-oil-painting", "Oil Painting Portrait", "244,63,94", "244,114,182", "Generate an oil painting portrait in classical Renaissance style. Use rich impasto brushwork, Rembrandt lighting with warm golden tones. Create museum-quality fine art with visible canvas texture and masterful technique."),
      scene("portrait-watercolor", "Watercolor Portrait", "251,113,133", "244,114,182", "Generate a watercolor portrait using soft wet-on-wet technique with delicate color bleeding and transparent washes. Add artistic splatter effects on fine art paper texture for an ethereal, dreamy quality."),
      scene("portrait-vintage", "Vintage Portrait", "244,63,94", "251,191,36", "Generate a vintage film portrait with warm sepia tones, soft grain texture, and 1970s photography aesthetic. Use natural window light with nostalgic atmosphere and analog camera feel."),
      scene("portrait-hanfu", "Chinese Hanfu", "239,68,68", "244,63,94", "Generate a Chinese Hanfu portrait in traditional silk robes with intricate embroidery. Set in an ancient Chinese garden with flowing fabric, elegant pose, and Tang dynasty aesthetic."),
      scene("portrait-astronaut", "Astronaut", "244,63,94", "56,189,248", "Generate an astronaut portrait in a space suit with reflective visor showing Earth. Add zero gravity hair effects, cosmic lighting, and NASA-inspired space exploration aesthetic."),
    ],
  },
  {
    id: "personal-showcase",
    title: "Personal Showcase",
    scenes: [
      scene("showcase-dating", "Dating Profile", "245,158,11", "249,115,22", "Generate a dating profile photo with a warm natural smile in flattering golden hour lighting. Wear a casual stylish outfit at an outdoor cafe setting, looking approachable and genuine."),
      scene("showcase-travel", "Travel Photo", "251,191,36", "249,115,22", "Generate a travel photo with an iconic landmark in the background. Show adventurous spirit with backpack and travel gear at a vibrant destination. Use wanderlust aesthetic and travel blogger style."),
      scene("showcase-linkedin", "LinkedIn Headshot", "245,158,11", "96,165,250", "Generate a LinkedIn professional headshot with neutral background and business professional attire. Show a confident, approachable expression with clean, polished corporate photography."),
      scene("showcase-personal-brand", "Personal Branding", "251,191,36", "244,63,94", "Generate a personal branding photo in a creative professional setting. Express unique personality in a modern workspace with thought leader aesthetic and editorial quality."),
      scene("showcase-standard-id", "Standard ID Photo", "245,158,11", "100,116,139", "Generate a standard ID photo with plain white or blue background, neutral expression, and front-facing pose. Use proper lighting with formal attire for a clean, official-looking photo."),
      scene("showcase-passport", "Passport Photo", "245,158,11", "156,163,175", "Generate a passport-style photo with solid white background and neutral expression. Ensure proper framing, neat grooming, even studio lighting, and sharp focus for document requirements."),
      scene("showcase-makeup", "Makeup Preview", "251,191,36", "244,114,182", "Generate a makeup preview portrait showing a glamorous beauty transformation. Apply professional cosmetics with flawless skin, highlighting before-and-after beauty editorial style."),
      scene("showcase-hairstyle", "Hairstyle Preview", "251,191,36", "244,63,94", "Generate a hairstyle preview portrait with a trendy modern haircut and salon-quality styling. Show different hair color options with fashion-forward look and beauty magazine aesthetic."),
    ],
  },
];

// Every preview the picker asks for; the build checks that each is shipped.
export const kScenePreviewPaths: readonly string[] = kSceneCategories.flatMap((category) => category.scenes.map((s) => s.previewImage));
