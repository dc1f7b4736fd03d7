import js from '@eslint/js';
import { defineConfig, globalIgnores } from 'eslint/config';
import globals from 'globals';
import tseslint from 'typescript-eslint';

const tsFiles = [
  'src/**/*.{ts,tsx}',
  'packages/*/src/**/*.{ts,tsx}',
  'e2e/**/*.{ts,tsx}',
  'host/e2e/**/*.ts',
  'server/e2e/**/*.ts',
  '*.config.ts',
];

export default defineConfig(
  // Only the TypeScript side is linted here; the C++ side has its own tools.
  globalIgnores([
    'build/',
    'node_modules/',
    'src/generated/',
    'packages/*/src/generated/',
    'packages/*/src/**/generated/',
    'host/*',
    '!host/e2e/',
    'plugins/',
    'server/*',
    '!server/e2e/',
    '!server/console/',
    'board-core/',
    'board-render/',
    'board-math/',
    'bench/',
    'testdata/',
  ]),
  {
    files: ['*.config.js'],
    extends: [js.configs.recommended],
    languageOptions: { globals: globals.node },
  },
  {
    files: ['server/console/**/*.js'],
    extends: [js.configs.recommended],
    languageOptions: { globals: globals.browser },
  },
  {
    // Plain scripts served as they are, outside the bundle (the start-up watchdog).
    files: ['public/**/*.js'],
    extends: [js.configs.recommended],
    languageOptions: { globals: globals.browser, sourceType: 'script' },
  },
  {
    files: tsFiles,
    extends: [js.configs.recommended, ...tseslint.configs.recommendedTypeChecked],
    languageOptions: {
      parserOptions: {
        projectService: true,
        tsconfigRootDir: import.meta.dirname,
      },
    },
    rules: {
      '@typescript-eslint/no-unused-vars': [
        'error',
        { argsIgnorePattern: '^_', varsIgnorePattern: '^_', caughtErrorsIgnorePattern: '^_' },
      ],
      '@typescript-eslint/consistent-type-imports': 'error',
    },
  },
  {
    // Components shown on the browser test pages run in the page too.
    files: ['src/**/*.{ts,tsx}', 'packages/*/src/**/*.{ts,tsx}', 'e2e/**/*.tsx'],
    languageOptions: { globals: globals.browser },
  },
  {
    files: ['e2e/**/*.ts', 'host/e2e/**/*.ts', 'server/e2e/**/*.ts', '*.config.ts'],
    languageOptions: { globals: globals.node },
  },
);
